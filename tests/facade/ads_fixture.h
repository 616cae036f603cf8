/*
 * Brings the ads side of the facade up inside a test process. SetUp puts simulated SDKs and a
 * provider factory in place, and StartAds then goes through configuration, registry, consent and
 * Orbis in that order, since each stage reads what the one before it left. The catalogue ties each
 * service interface to its test double, and tests reach the doubles through accessors that ask the
 * registry or the running Orbis. They steer them through public fields and read back the calls
 * they recorded. Orbis, the vendor SDKs and the probe address are static state, so TearDown has to
 * put them back for the next test.
 */
#pragma once
// The facade on a real registry: the cross-promotion service with a
// waterfall the test feeds (house ads through the simulated web-view
// plug-in), test doubles of remote config, consent and analytics, and a
// small ad provider standing in for the mediation adapter.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../crosspromo/cross_promo_registry_fixture.h"
#include <velmora/facade/analytics_tracker.h>
#include <velmora/facade/banner_mechanism.h>
#include <velmora/facade/vendor_sdks.h>
#include <velmora/facade/interstitial_mechanism.h>
#include <velmora/facade/orbis.h>
#include <velmora/facade/orbis_testing.h>
#include <velmora/facade/rewarded_mechanism.h>
#include <velmora/facade/vendor_sdks.h>
#include <velmora/facade/vendor_sdks_testing.h>
#include "facade_fixture.h"
#include <velmora/platform/vendor/simulated_attribution_sdk.h>
#include <velmora/platform/android_sim/simulated_ad_classes.h>
#include <velmora/remote/firebase_crashlytics_service.h>

namespace velmora::facade::testing {

// The mediation side, answered from flags; records every call.
class TestAdsProvider : public platform::engine::Behaviour, public IAdsProvider {
public:
    // Both kinds of ad start out ready; a test clears a flag to make the mediation side come up
    // empty, for example to see whether a house ad steps in.
    bool interstitialReady = true;
    bool videoReady = true;
    // ShowVideo does not touch this flag. A test sets it itself to say that the video was shown.
    bool videoShowed = false;
    int interstitialShows = 0, videoShows = 0, bannerShows = 0, bannerHides = 0;
    // Calls in the order they came, with the placement after a colon, as in "ShowVideo:" followed
    // by the placement name. Use this for order and arguments, and the counters above for plain
    // totals.
    std::vector<std::string> calls;
    bool initialized = false, autoCaching = false, consent = false;

    void Initialize(bool autoInterstitialCaching) override {
        initialized = true;
        autoCaching = autoInterstitialCaching;
        calls.push_back("Initialize");
    }
    void SetConsent(bool hasConsent) override {
        consent = hasConsent;
        calls.push_back("SetConsent");
    }
    void StartCachingInterstitial() override { calls.push_back("StartCachingInterstitial"); }
    // The placement is ignored and the query is not added to the calls, so frequent polling does
    // not disturb a comparison of the recorded order.
    bool IsInterstitialReady(const std::string&) override { return interstitialReady; }
    void ShowAdWithLocation(const std::string& placement) override {
        ++interstitialShows;
        calls.push_back("ShowAdWithLocation:" + placement);
    }
    bool IsVideoAvailable(const std::string&) override { return videoReady; }
    bool IsVideoShowed() override { return videoShowed; }
    void ShowVideo(const std::string& placement) override {
        ++videoShows;
        calls.push_back("ShowVideo:" + placement);
    }
    void ShowBanner() override {
        ++bannerShows;
        calls.push_back("ShowBanner");
    }
    void HideBanner() override {
        ++bannerHides;
        calls.push_back("HideBanner");
    }
};

class TestCrashlytics : public registry::CoreService, public virtual remote::IFirebaseCrashlyticsService {
public:
    using remote::IFirebaseCrashlyticsService::SetCustomKey;
    // All overloads write to one list as text, so a test can compare keys of different kinds in
    // the order they were set. The using declaration above keeps the base class's other overloads
    // visible, which the overrides here would otherwise hide.
    void SetCustomKey(const std::string& key, const std::string& value) override { keys.emplace_back(key, value); }
    void SetCustomKey(const std::string& key, std::int32_t value) override {
        keys.emplace_back(key, std::to_string(value));
    }
    // std::to_string prints six decimals, so 0.5f is recorded as "0.500000".
    void SetCustomKey(const std::string& key, float value) override { keys.emplace_back(key, std::to_string(value)); }
    void SetCustomKey(const std::string& key, bool value) override { keys.emplace_back(key, value ? "true" : "false"); }
    void LogMessage(const std::string& message) override { messages.push_back(message); }
    void SetUserId(const std::string&) override {}
    void LogException(const std::exception&) override {}
    void SetCrashlyticsCollectionEnabled(bool) override {}
    std::vector<std::pair<std::string, std::string>> keys;
    std::vector<std::string> messages;
};

// The social SDK: completes its initialization when the test says so.
class TestSocialSdk : public platform::vendor::ISocialSdk {
public:
    // The callback is only stored, so the facade stays in its waiting state until Complete is
    // called. A second Init replaces the callback of the first.
    void Init(const std::string& appId, const std::string& locale, std::function<void()> completed) override {
        calls.push_back("Init:" + appId + ":" + locale);
        completion = std::move(completed);
    }
    bool IsInitialized() const override { return initialized; }
    void SetDataProcessingOptions(const std::vector<std::string>& options) override {
        // Only the number of options is recorded, not their contents.
        calls.push_back("DataProcessingOptions:" + std::to_string(options.size()));
    }
    void SetAdvertiserTrackingEnabled(bool enabled) override {
        calls.push_back(std::string("Tracking:") + (enabled ? "true" : "false"));
    }
    // Events and purchases leave no trace here; this double covers initialization and the privacy
    // settings.
    void LogAppEvent(const std::string&, const std::map<std::string, std::string>&) override {}
    void LogPurchase(double, const std::string&) override {}
    // Marks the SDK initialized and calls the completion (on this thread).
    void Complete() {
        // Set before the callback runs, so that code in the callback which asks IsInitialized
        // already gets true.
        initialized = true;
        // Calling an empty std::function throws, so this check lets a test call Complete even when
        // Init never came.
        if (completion) completion();
    }
    bool initialized = false;
    std::function<void()> completion;
    std::vector<std::string> calls;
};

// Each service takes two entries: the interface, marked as the type that identifies the service,
// and the double that implements it. A new service double needs both. The function is inline
// because it is defined in a header that several test files may include.
inline TypeCatalogue FacadeServicesCatalogue() {
    TypeCatalogue c;
    c.AddInterface<remote::IFirebaseCrashlyticsService>(remote::IFirebaseCrashlyticsService::kTypeName)
        .Implements<registry::ICoreService>()
        .ServiceIdentifyingType();
    c.Add<TestCrashlytics>("Tests.TestCrashlytics")
        .DerivesFrom<registry::CoreService>()
        .Implements<remote::IFirebaseCrashlyticsService>();
    c.AddInterface<remote::IFirebaseRemoteConfigService>(remote::IFirebaseRemoteConfigService::kTypeName)
        .Implements<registry::ICoreService>()
        .ServiceIdentifyingType();
    c.Add<TestRemoteConfig>("Tests.TestRemoteConfig")
        .DerivesFrom<registry::CoreService>()
        .Implements<remote::IFirebaseRemoteConfigService>();
    c.AddInterface<privacy::IConsentService>(privacy::IConsentService::kTypeName)
        .Implements<registry::ICoreService>()
        .ServiceIdentifyingType();
    c.Add<TestConsent>("Tests.TestConsent").DerivesFrom<registry::CoreService>().Implements<privacy::IConsentService>();
    c.AddInterface<remote::IFirebaseService>(remote::IFirebaseService::kTypeName)
        .Implements<registry::ICoreService>()
        .ServiceIdentifyingType();
    c.Add<TestAnalytics>("Tests.TestAnalytics")
        .DerivesFrom<registry::CoreService>()
        .Implements<remote::IFirebaseService>();
    return c;
}

class FacadeAdsTest : public crosspromo::testing::CrossPromoTest {
protected:
    // Nothing listens on port 1 of the loopback interface.
    static constexpr const char* kUnreachableProbe = "http://127.0.0.1:1/probe";
    using ConsentType = privacy::ConsentType;
    using ConsentStatus = privacy::ConsentStatus;

    void SetUp() override {
        platform::android_sim::RegisterSimulatedAdClasses();  // before the runtime is made
        CrossPromoTest::SetUp();
        // Clears whatever an earlier test left behind, so it comes before anything is installed
        // below.
        ResetOrbisForTests();
        // The attribution SDK stays silent (tests hand the conversion data
        // over themselves) and the connectivity probe never leaves the machine.
        ResetVendorSdksForTests();
        platform::vendor::SimulatedAttributionSettings silent;
        silent.conversion = platform::vendor::SimulatedAttributionSettings::Conversion::Silence;
        // Installed after the reset, which would otherwise discard it, and before Orbis starts, so
        // that no other attribution SDK is picked up.
        VendorSdks::Install(std::shared_ptr<platform::vendor::IAttributionSdk>(
            std::make_shared<platform::vendor::SimulatedAttributionSdk>(silent)));
        AnalyticsTracker::SetProbeUrl(kUnreachableProbe);
        // Only a factory is registered here. The provider is made later as a component of the
        // scene object passed in, so Provider() gives null until Orbis has set up its ads.
        Orbis::SetMediationProvider(
            {"TestAdsProvider", [](platform::engine::SceneObject& o) { return o.AddComponent<TestAdsProvider>(); }});
    }
    void TearDown() override {
        // Orbis is destroyed while the engine and the registry still exist, because the base class
        // takes those down at the end. Current() is null in tests that never started Orbis.
        if (auto* orbis = Orbis::Current()) engine_->DestroyNow(&orbis->GetSceneObject());
        ResetOrbisForTests();
        ResetVendorSdksForTests();
        AnalyticsTracker::SetProbeUrl("");
        // Drops an HTTP client that a test may have put in, so the next test does not inherit it.
        AnalyticsTracker::UseHttpClient(nullptr);
        CrossPromoTest::TearDown();
    }

    // Starts the registry (cross promotion and the facade's test services).
    void StartRegistry() {
        // The waterfall source is registered apart from the services because the cross-promotion
        // service finds it by the type name in the configuration below.
        TypeCatalogue tests;
        tests.Add<crosspromo::testing::ManualWaterfallsSource>(crosspromo::testing::ManualWaterfallsSource::kTypeName)
            .Implements<crosspromo::IWaterfallsSource>();
        // The combined catalogue must be installed before Core::Initialize, which builds the
        // services from it.
        TypeRegistry::Install(std::make_shared<TypeRegistry>(
            registry::CoreCatalogue() + crosspromo::CrossPromoCatalogue() + FacadeServicesCatalogue() + tests));
        const std::string json = std::string("{\"CrossPromo\": {\"waterfallsSource\": \"") +
                                 crosspromo::testing::ManualWaterfallsSource::kTypeName + "\"}}";
        // The text is captured by value, because the provider stays registered after this method
        // has returned and its local string is gone.
        registry::Core::SetConfigProvider([json] { return serialization::Json::GetPropertyTreeFromJson(json); });
        bool done = false;
        // The callback writes to a local variable, so it has to run before this method returns;
        // the two frames give it time and the assertion checks that it did. Its argument is
        // ignored, and the service lookup below shows whether the start was of use.
        registry::Core::Initialize([&done](bool) { done = true; });
        engine_.Frames(2);
        ASSERT_TRUE(done);
        service_ = registry::Core::GetService<crosspromo::CrossPromoService>();
        ASSERT_NE(service_, nullptr);
    }
    // The local property list Orbis reads at start-up.
    void WriteLocalConfiguration(const std::string& dictionaryBody) {
        engine_.WriteResource("Android/AndroidConfiguration.xml", FacadeTest::PropertyList(dictionaryBody));
    }
    // This name hides the base class's Entry, which makes waterfall entries; FeedHouseAds
    // therefore calls that one by its qualified name.
    static std::string Entry(const std::string& key, const std::string& value) { return FacadeTest::Entry(key, value); }

    // Registry, consent answered, Orbis started and its ads initialized.
    void StartAds(const std::string& localConfiguration = "") {
        // Written first, because Orbis reads the list once it starts and a later change would come
        // too late.
        WriteLocalConfiguration(localConfiguration);
        StartRegistry();
        // All three consents are answered before Orbis starts, so its start is not held up waiting
        // for them. A test about missing consent has to do these steps itself.
        Consent()->SetConsentStatus(ConsentType::Analytics, ConsentStatus::Granted);
        Consent()->SetConsentStatus(ConsentType::PrivacyPolicy, ConsentStatus::Granted);
        Consent()->SetConsentStatus(ConsentType::AdvertisingIdentifier, ConsentStatus::Granted);
        Orbis::StartOrbis();
        engine_.Frames(2);
        // A provider that exists shows that Orbis got as far as initializing its ads and used the
        // factory from SetUp.
        ASSERT_NE(Provider(), nullptr);
    }

    // These lookups go by the concrete double, which gives tests its extra fields. They need the
    // registry to be running, so call them after StartRegistry.
    std::shared_ptr<TestRemoteConfig> Remote() { return registry::Core::GetService<TestRemoteConfig>(); }
    std::shared_ptr<TestConsent> Consent() { return registry::Core::GetService<TestConsent>(); }
    std::shared_ptr<TestAnalytics> Analytics() { return registry::Core::GetService<TestAnalytics>(); }
    std::shared_ptr<TestCrashlytics> Crashlytics() { return registry::Core::GetService<TestCrashlytics>(); }
    TestAdsProvider* Provider() {
        auto* orbis = Orbis::Current();
        // Gives null both when Orbis is not running and when the provider is of another type, so
        // the caller can assert on it.
        return orbis ? dynamic_cast<TestAdsProvider*>(orbis->GetAdsProvider()) : nullptr;
    }
    // These three dereference without a check and may be used only after StartAds has succeeded.
    InterstitialMechanism& Interstitials() { return *Orbis::Current()->GetInterstitialMechanism(); }
    RewardedMechanism& Rewardeds() { return *Orbis::Current()->GetRewardedMechanism(); }
    BannerMechanism& Banners() { return *BannerMechanism::Instance(); }

    // Sends a web-view plug-in event for a house ad and lets it arrive.
    void Emit(const char* cls, const std::shared_ptr<crosspromo::IAd>& ad, const char* event, const char* data = "") {
        // Only web-view ads have the identifier that addresses the plug-in, so an ad of any other
        // kind, or a null one, ends the method here with a failure.
        auto web = std::dynamic_pointer_cast<crosspromo::WebViewAd>(ad);
        ASSERT_NE(web, nullptr);
        ASSERT_TRUE(
            platform::android_sim::SimulatedWebViewPlugin::Emit(*runtime_, cls, web->Identifier(), event, data));
        // The event is handed over at once but reaches the ad only as the engine runs, so callers
        // can check its effect straight after Emit.
        engine_.Frames(2);
    }
    // House ads of every unit, all creatives on the device.
    void FeedHouseAds(int count = 8) {
        // Every unit gets its own count of entries, 24 in all with the default of 8. Ids join the
        // unit's number and the index with a dash, which keeps them distinct across units: the
        // same index under two units gives two different ids.
        for (auto unit : {crosspromo::AdUnit::Interstitial, crosspromo::AdUnit::Rewarded, crosspromo::AdUnit::Banner}) {
            std::vector<crosspromo::WaterfallEntry> entries;
            for (int i = 0; i < count; ++i)
                entries.push_back(
                    CrossPromoTest::Entry(std::to_string(static_cast<int>(unit)) + "-" + std::to_string(i)));
            Feed(unit, entries);
        }
    }
};

}  // namespace velmora::facade::testing
