#pragma once
// The ad-mediation adapter: IAdsProvider on the ad-mediation SDK (through
// VendorSdks::AdMediation()). Keeps its own caching state so a load is never
// asked twice while one is pending, retries failed loads with a growing
// delay, feeds every paid impression to the impression tracker, analytics
// and the attribution SDK, and applies privacy changes as they come.
//
// A component on a child object of the facade. Every SDK callback is
// handled on the main thread (posted when it arrives elsewhere); delayed
// steps are routines on this component. Before the SDK reports its
// initialization, ad operations do nothing and queries answer false.
#include <memory>
#include <string>
#include <vector>

#include <velmora/facade/ads_provider.h>
#include <velmora/platform/engine/scene_object.h>
#include <velmora/platform/vendor/ad_mediation_sdk.h>
#include <velmora/support/event.h>

namespace velmora::facade {

class AdImpressionTracker;

class IronSourceProvider : public platform::engine::Behaviour, public IAdsProvider {
public:
    static constexpr float ResetAdsCacheTime = 5.0f;
    static constexpr const char* AdMediationName = "IronSource";
    static constexpr const char* CustomSegmentNamePrefix = "ironsource_custom_segment_name_";
    static constexpr const char* CustomSegmentValuePrefix = "ironsource_custom_segment_value_";
    static constexpr const char* kConsentWarning = "Advertising identifier consent not granted!";
    static constexpr const char* kShowedVideoKey = "orbis_showed_video";
    static constexpr const char* kCanceledVideoKey = "orbis_canceled_video";

    void Initialize(bool autoInterstitialCaching) override;
    void SetConsent(bool hasConsent) override;
    void StartCachingInterstitial() override;
    bool IsInterstitialReady(const std::string& placement) override;
    void ShowAdWithLocation(const std::string& placement) override;
    bool IsVideoAvailable(const std::string& placement) override;
    bool IsVideoShowed() override { return isVideoShowed_; }
    void ShowVideo(const std::string& placement) override;
    void ShowBanner() override;
    void HideBanner() override;

    // State, for the mechanisms' diagnostics and tests.
    bool IsSdkInitialized() const { return ironSourceInitialized_; }
    bool IsAdShow() const { return isAdShow_; }
    bool IsBannerVisible() const { return isBannerVisible_; }
    bool IsBannerCached() const { return isBannerCached_; }
    bool IsBannerCaching() const { return isBannerCaching_; }
    bool BannerWanted() const { return bannerShowed_; }
    bool Consent() const { return consent_; }
    float RetryInterstitialAttempt() const { return retryInterstitialAttempt_; }
    AdImpressionTracker* ImpressionTracker() const { return impressionTracker_; }

protected:
    void OnDestroyed() override;
    void OnPause(bool paused) override;

private:
    // Runs `step` on the main thread while the adapter behind `weak` lives.
    // SDK callbacks may come on the SDK's own thread: they hold only `weak`.
    static void OnMain(std::weak_ptr<Component> weak, std::function<void(IronSourceProvider&)> step);
    void Subscribe();
    void WarnOnConsent() const;
    double Now() const;
    void After(double realSeconds, std::function<void()> step);
    void AtEndOfFrame(std::function<void()> step);
    void ChangeConsent(bool changeConsent);
    void SetSegment();
    void StartAdQuality(const std::string& appKey);
    void AddToPreference(const char* key, int delta);

    void CompleteInitialization();
    void LoadInterstitial();
    void OnInterstitialReady();
    void OnInterstitialLoadFailed(const std::string& error);
    void OnInterstitialClosed();
    void OnInterstitialShowFailed(const std::string& error);
    void OnRewardedClosed();
    void OnRewardedShowFailed(const std::string& error);
    void LoadBanner();
    void OnBannerLoaded();
    void OnBannerLoadFailed(const std::string& error);
    void Hide();
    void OnImpression(const platform::vendor::ImpressionData& data);

    bool wasRewarded_ = false;
    bool isVideoShowed_ = false;
    bool isBannerVisible_ = false;
    bool isBannerCached_ = false;
    bool bannerShowed_ = false;
    bool isBannerCaching_ = false;
    bool interstitialCaching_ = false;
    bool consent_ = false;
    bool isAdShow_ = false;
    bool whileCachingInterstitial_ = false;
    float lastInterstitialCacheTime_ = 0;
    float lastBannerCacheTime_ = 0;
    std::string lastInterstitialPlacement_;
    std::string lastRewardedPlacement_;
    AdImpressionTracker* impressionTracker_ = nullptr;
    float retryInterstitialAttempt_ = 0;
    float retryBannerAttempt_ = 0;
    bool interstitialRetryPending_ = false;  // at most one retry waits
    bool bannerRetryPending_ = false;
    bool ironSourceInitialized_ = false;
    bool initializeCalled_ = false;

    std::shared_ptr<platform::vendor::IAdMediationSdk> sdk_;
    std::vector<ScopedSubscription> subscriptions_;
};

}  // namespace velmora::facade
