#pragma once
// The game's single entry point for ads and publisher services: a
// process-wide singleton on a persistent scene object "Orbis".
//
//   Orbis::StartOrbis();                      // once the registry is up
//   if (Orbis::IsInterstitialReady("level_end")) Orbis::ShowInterstitial("level_end");
//   Orbis::GetParameter("INTERSTITIAL_ADS_INTERVAL");  // remote first, then local
//
// It follows consent, asks for remote values and brings up, in a fixed
// order, the attribution provider, the banner mechanism, the ad-mediation
// provider (after its wait step) and the social SDK; it owns the
// interstitial and rewarded mechanisms and the analytics tracker and
// re-raises their outcomes as the static events below.
//
// Main thread only: entries from other threads (consent changes, SDK
// completions) are posted to it first. Every handler is held as a scoped
// subscription released with the object that owns it.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <velmora/facade/ads_provider.h>
#include <velmora/facade/property_list.h>
#include <velmora/platform/engine/scene_object.h>
#include <velmora/platform/vendor/social_sdk.h>
#include <velmora/support/event.h>
#include <velmora/support/task.h>

namespace velmora::facade {

class AnalyticsTracker;
class AppsFlyerProvider;
class BannerMechanism;
class ConversionReporter;
class InterstitialMechanism;
class RewardedMechanism;

// The class of the ad-mediation provider: its object name and how to add it
// to that object.
struct MediationProviderType {
    std::string name;
    std::function<IAdsProvider*(platform::engine::SceneObject&)> create;
};

class Orbis : public platform::engine::Behaviour {
public:
    // The text resource holding the local configuration.
    static constexpr const char* kLocalConfigurationPath = "Android/AndroidConfiguration";
    static constexpr const char* UndefinedConsentMessage = "Consent is undefined! Configure the Consent Config Node.";
    static constexpr const char* kFirstSessionKey = "Orbis_FIRST_SESSION";
    static constexpr double kDefaultDeeplinkWait = 6.0;

    // Static notifications for the game.
    static inline Event<> VideoSuccessEvent;
    static inline Event<> VideoFailEvent;
    static inline Event<> VideoCancelEvent;
    static inline Event<> VideoDisplayEvent;
    static inline Event<> VideoClickEvent;
    static inline Event<> InterstitialCloseEvent;
    static inline Event<> InterstitialDisplayEvent;
    static inline Event<> InterstitialClickEvent;
    static inline Event<> InterstitialFailEvent;
    static inline Event<> InitializationStartEvent;
    static inline Event<const std::map<std::string, std::string>&> ReceivedConversionData;
    static inline Event<> BannerDisplayEvent;
    static inline Event<> BackFromBackgroundEvent;
    // Kept for the game's state machines; never raised on this platform.
    static inline Event<> LoginInGCSuccessfullEvent;
    static inline Event<> LoginInGCFailEvent;
    static inline Event<> LoggedOutGC;
    static inline Event<> FbInitComplete;

    // Creates the singleton and its mechanisms (nothing when destroyed, when
    // no engine is running or when it exists already).
    static void StartOrbis();
    // The singleton; created when missing; nullptr after destruction.
    static Orbis* Instance();
    // The singleton, or nullptr; never creates one.
    static Orbis* Current();
    // Set once the singleton's object was destroyed; permanent.
    static bool WasDestroyed();
    // Passes the stack trace of every exception line of the engine console
    // to the crash-report service from now on, for as long as the facade
    // lives (one handler however often it is asked for).
    static void ReportExceptionsToCrashReports();
    // Set once the ad provider's initialization has started; never reset.
    static bool InitializationComplete();

    static bool IsInterstitialReady(const std::string& placement);
    static bool IsRewardedReady(const std::string& placement, bool withCP);
    static bool IsRewardedShowed();
    static void ShowInterstitial(const std::string& placement);
    static void ShowRewarded(const std::string& placement);
    static void ShowBanner();
    static void HideBanner();
    static void StartCachingInterstitial();
    // The device's two-letter ISO country code, from the native utility
    // plug-in's three-letter answer; "" when it has none or an unknown one.
    static std::string GetDeviceRegion();
    static constexpr const char* kNativeUtilityClass = "com.quillon.sdk.utility.NativeUtility";
    // The two-letter form of a three-letter ISO 3166-1 code (any case), or "".
    static std::string CountryCodeToTwoLetters(std::string_view threeLetters);
    static void SetReviewMode(bool reviewMode);
    static Task<> ShowIdfaPopupInReview();
    static Task<> ShowConsent();
    static void TrackNoRewardedVideo(const std::string& placement);
    // Opens the platform's Wi-Fi settings screen; false when that failed.
    static bool ShowWifiSettings();
    static void CheckIfConsentDefined();

    // The local configuration's value for `key`, or "" (also when the facade
    // was destroyed or has no configuration).
    static std::string GetLocalParameter(const std::string& key);
    // The remote table's value when the remote-config service is registered,
    // its table is loaded and holds the key; otherwise "".
    static std::string GetRemoteParameter(const std::string& key);
    // The remote value when not empty, else the local one.
    static std::string GetParameter(const std::string& key);
    // The local "appId", or "".
    static std::string GetAppId();

    // The provider class InitAds creates (the ad-mediation adapter by default).
    static void SetMediationProvider(MediationProviderType type);
    // The social SDK the facade initializes (the platform's by default).
    static void SetSocialSdk(std::shared_ptr<platform::vendor::ISocialSdk> sdk);
    // The social SDK in use: the one set, otherwise the platform's (VendorSdks).
    static std::shared_ptr<platform::vendor::ISocialSdk> GetSocialSdk();

    // Reads kLocalConfigurationPath from the engine's resources (XML or
    // binary list). A missing or unreadable list leaves the configuration
    // empty and logs an error; false then.
    bool LoadLocalConfiguration();
    // Installs the local configuration from property-list data (XML text or
    // a binary list); same rules as LoadLocalConfiguration.
    bool SetLocalConfiguration(std::string_view propertyList);
    const PropertyListValues& Configuration() const { return configuration_; }

    // The start-up steps, public for the registry hooks and tests.
    void OnCoreInitialization();
    void OnCoreDeinitialization();
    void CheckAndInitProviders();
    void InitAds();
    // How long the wait step waits before the ad provider (0: no wait).
    double DeeplinkWaitSeconds() const;

    InterstitialMechanism* GetInterstitialMechanism() const { return interstitialMechanism_; }
    RewardedMechanism* GetRewardedMechanism() const { return rewardedMechanism_; }
    AnalyticsTracker* GetAnalyticsTracker() const { return analyticsTracker_; }
    AppsFlyerProvider* GetAppsFlyer() const { return appsFlyer_; }
    IAdsProvider* GetAdsProvider() const { return adsProvider_; }
    ConversionReporter* GetConversionReporter() const { return conversionReporter_.get(); }
    bool IsFirstSession() const { return isFirstSession_; }
    bool AdsInitialized() const { return adsInitialized_; }
    bool IsPaused() const { return isPaused_; }

protected:
    void Awake() override;
    void OnDestroyed() override;
    void OnPause(bool paused) override;

private:
    bool AttGateOpen() const;
    void StartAttribution();
    void StartWaitStep();
    Routine WaitBeforeAds();
    bool ShouldWaitBeforeIS(double& waitSeconds) const;
    void SetAdEvents();
    void WriteCrashReportKeys();
    void OnRemoteConfigReady();
    void UpdateSocialSdk();
    void AddTesterScreen();

    PropertyListValues configuration_;
    IAdsProvider* adsProvider_ = nullptr;
    AppsFlyerProvider* appsFlyer_ = nullptr;
    AnalyticsTracker* analyticsTracker_ = nullptr;
    platform::engine::SceneObject* whitelistMechanism_ = nullptr;
    platform::engine::SceneObject* deviceRegionMechanism_ = nullptr;
    bool isFirstSession_ = false;
    bool shouldWaitForAttPopup_ = false;
    bool adsInitialized_ = false;
    InterstitialMechanism* interstitialMechanism_ = nullptr;
    RewardedMechanism* rewardedMechanism_ = nullptr;
    bool isFbCcpaSet_ = false;
    bool reviewPopupShowed_ = false;
    bool isFbInitStarted_ = false;
    bool isPaused_ = false;

    std::vector<ScopedSubscription> coreSubscriptions_;
    ScopedSubscription consentSubscription_;
    std::vector<ScopedSubscription> remoteReadySubscriptions_;
    std::vector<ScopedSubscription> remoteWaitSubscriptions_;
    std::vector<ScopedSubscription> testerSubscriptions_;
    ScopedSubscription conversionWaitSubscription_;
    ScopedSubscription conversionDataSubscription_;
    std::vector<ScopedSubscription> adSubscriptions_;
    std::shared_ptr<ConversionReporter> conversionReporter_;
    ScopedSubscription reporterSubscription_;
    ScopedSubscription exceptionReports_;
};

// The records that Orbis sees the social app packages on the device.
class WhitelistMechanism : public platform::engine::Behaviour {
public:
    static constexpr const char* kSocialPackages[] = {"com.facebook.katana", "com.facebook.orca", "com.facebook.lite",
                                                      "com.facebook.mlite"};
    void Initialize() { initialized_ = true; }
    bool IsInitialized() const { return initialized_; }
    // True when the package manager has a launch intent for one of them.
    static bool IsSocialAppInstalled();

private:
    bool initialized_ = false;
};

class DeviceRegionMechanism : public platform::engine::Behaviour {};

// The SDK's version and its module table, written as crash-report keys.
struct OrbisVersion {
    static constexpr const char* Version = "1.45.1";
};
struct OrbisCoreModules {
    // Key -> version, in table order: the modules, then "Bundle Version",
    // "Product Name" and "Application Identifier".
    static const std::vector<std::pair<std::string, std::string>>& Modules();
};

}  // namespace velmora::facade
