// Orbis start-up: the providers in their order and with their guards, the
// wait step's timing, the crash-report keys, the social SDK, and the static
// operations around them.
#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "ads_fixture.h"
#include <velmora/facade/analytics_tracker.h>
#include <velmora/facade/apps_flyer_provider.h>
#include <velmora/platform/android_sim/simulated_ad_classes.h>
#include <velmora/platform/android_sim/simulated_platform_classes.h>

namespace velmora::facade::testing {
namespace {

// Common start for the tests below. Subscriptions live in the fixture, so those added by a test
// body stay active until TearDown.
class StartupTest : public FacadeAdsTest {
protected:
    void TearDown() override {
        // The handlers capture locals of the test body, which are gone by now. They must be
        // dropped before the base class takes things apart, or an event raised on the way down
        // would write to dead variables.
        subs_.clear();
        FacadeAdsTest::TearDown();
    }
    // Registry up and Orbis started; consent statuses as given.
    void Start(const std::string& local, ConsentStatus analytics = ConsentStatus::Granted) {
        // Configuration and consents are in place before StartOrbis, which acts on them, and the
        // start event is subscribed to beforehand so that its first raise is counted. The
        // advertising-id consent is left untouched, and some tests rely on it still being Unknown.
        WriteLocalConfiguration(local);
        StartRegistry();
        Consent()->SetConsentStatus(ConsentType::Analytics, analytics);
        Consent()->SetConsentStatus(ConsentType::PrivacyPolicy, ConsentStatus::Granted);
        subs_.emplace_back(Orbis::InitializationStartEvent.Subscribe([this] { ++starts_; }));
        Orbis::StartOrbis();
        // A failed ASSERT in a helper returns from the helper alone; the calling test carries on.
        ASSERT_NE(Orbis::Current(), nullptr);
    }
    // Seconds of real time from now until the ad provider exists (-1: not within `limit`).
    double SecondsUntilProvider(double limit = 20) {
        const double start = engine_->Time().realTimeSinceStartUp;
        // The provider is looked for before any frame is run, so one that already exists gives 0.
        // The clock moves on in frames of 0.05 s, which makes the result accurate to about a
        // frame.
        while (!Provider()) {
            if (engine_->Time().realTimeSinceStartUp - start > limit) return -1;
            engine_.Frames(1, 0.05f);
        }
        return engine_->Time().realTimeSinceStartUp - start;
    }
    int starts_ = 0;
    std::vector<ScopedSubscription> subs_;
};

// One row of the timing table: what the property list and the session say, and how many seconds
// must pass before the ad provider exists.
struct WaitCase {
    const char* name;
    bool firstSession;
    std::string local;  // property-list entries besides "wait_for_deeplink"
    bool waitForDeeplink;
    double expectedSeconds;
};

class WaitStep : public StartupTest, public ::testing::WithParamInterface<WaitCase> {};

TEST_P(WaitStep, WaitsInRealSecondsOnlyInTheFirstSession) {
    const auto& c = GetParam();
    if (!c.firstSession) {
        // A stored 0 marks a later session. It has to be set before Start, and with nothing stored
        // the session counts as the first.
        engine_->Prefs().SetInt(Orbis::kFirstSessionKey, 0);
    }
    Start(c.local + (c.waitForDeeplink ? Entry("wait_for_deeplink", "TRUE") : ""));
    // The conversion data is there at once, so only the timed wait counts.
    Orbis::Current()->GetAppsFlyer()->onConversionDataSuccess(R"({"af_status":"Organic"})");
    EXPECT_EQ(Orbis::Current()->IsFirstSession(), c.firstSession);
    const double seconds = SecondsUntilProvider();
    // The wait may never be shorter than asked; the 0.2 s above it leave room for a few 0.05 s
    // frames.
    EXPECT_GE(seconds, c.expectedSeconds);
    EXPECT_LE(seconds, c.expectedSeconds + 0.2);
    EXPECT_EQ(starts_, 1);
    // Reading with a default of 1 shows that start-up really stored the 0, since a missing entry
    // would give 1.
    EXPECT_EQ(engine_->Prefs().GetInt(Orbis::kFirstSessionKey, 1), 0);
}

// With both spellings present, 4 under the misspelt key and 1 under the correct one, the wait is 1
// second. "inf" and "nan" are treated like the unreadable "abc" and give the default six, so a bad
// value can't hold the ads back for good. A negative time ends the wait at once instead of falling
// back to six.
INSTANTIATE_TEST_SUITE_P(
    Table, WaitStep,
    ::testing::Values(
        WaitCase{"FirstSessionDefaultSix", true, "", true, 6},
        WaitCase{"LaterSessionNeverWaits", false, FacadeTest::Entry("deeplink_wait_time", "3"), true, 0},
        WaitCase{"NotAskedNoWait", true, FacadeTest::Entry("deeplink_wait_time", "3"), false, 0},
        WaitCase{"UnreadableGivesSix", true, FacadeTest::Entry("deeplink_wait_time", "abc"), true, 6},
        WaitCase{"MisspeltKeyHonoured", true, FacadeTest::Entry("deepling_wait_time", "2.5"), true, 2.5},
        WaitCase{"CorrectKeyWins", true,
                 FacadeTest::Entry("deepling_wait_time", "4") + FacadeTest::Entry("deeplink_wait_time", "1"), true, 1},
        WaitCase{"InfiniteGivesSix", true, FacadeTest::Entry("deeplink_wait_time", "inf"), true, 6},
        WaitCase{"NotANumberGivesSix", true, FacadeTest::Entry("deeplink_wait_time", "nan"), true, 6},
        WaitCase{"NegativeMeansNoWait", true, FacadeTest::Entry("deeplink_wait_time", "-2"), true, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(StartupTest, TheFirstSessionWaitsForConversionDataWhenAskedToWaitForADeepLink) {
    // With a developer key the (silent) attribution SDK starts and never answers.
    Start(Entry("AppsFlyer_devKey", "key") + Entry("wait_for_deeplink", "TRUE") + Entry("deeplink_wait_time", "1"));
    std::vector<std::string> received;
    subs_.emplace_back(Orbis::ReceivedConversionData.Subscribe(
        [&](const std::map<std::string, std::string>& data) { received.push_back(data.at("af_status")); }));
    // The limit of 5 seconds is well past the configured wait of 1, so -1 shows that elapsed time
    // alone does not release the ads: the conversion data is still missing.
    EXPECT_EQ(SecondsUntilProvider(5), -1);
    // This flag is already true while there is no provider, so it can't be used to tell whether
    // ads can be served.
    EXPECT_TRUE(Orbis::Current()->AdsInitialized());
    EXPECT_FALSE(Orbis::InitializationComplete());
    Orbis::Current()->GetAppsFlyer()->onConversionDataSuccess(R"({"af_status":"Non-organic"})");
    engine_.Frames(1);
    ASSERT_NE(Provider(), nullptr);
    EXPECT_EQ(received, (std::vector<std::string>{"Non-organic"}));
    // Late data again: the event is raised, the ads start only once.
    Orbis::Current()->GetAppsFlyer()->onConversionDataSuccess(R"({"af_status":"Organic"})");
    engine_.Frames(1);
    EXPECT_EQ(received.size(), 2u);
    EXPECT_EQ(starts_, 1);
    // The second answer reaches the subscribers but must not run the provider's start again.
    EXPECT_EQ(std::count(Provider()->calls.begin(), Provider()->calls.end(), "Initialize"), 1);
}

TEST_F(StartupTest, AdsWaitForRemoteConfigWhenAskedAndAFailedFetchReleasesThem) {
    // No deep-link wait is asked for, so the missing remote configuration is the one thing holding
    // the provider back.
    Start(Entry("initialize_after_remote_config", "TRUE"));
    EXPECT_EQ(SecondsUntilProvider(2), -1);
    Remote()->RemoteConfigLoadingFailed().Raise();
    // Any result but -1 will do: a failed fetch counts as an answer, otherwise a device without a
    // connection would never get ads.
    EXPECT_GE(SecondsUntilProvider(1), 0);
}

TEST_F(StartupTest, ProvidersFollowTheAnalyticsConsentAndStartOnce) {
    Start(Entry("AppsFlyer_appId", "app") + Entry("AppsFlyer_devKey", "key") +
              Entry("manual_interstitial_caching", "TRUE"),
          ConsentStatus::Unknown);
    engine_.Frames(3);
    auto* orbis = Orbis::Current();
    EXPECT_EQ(orbis->GetAppsFlyer(), nullptr);
    EXPECT_EQ(Provider(), nullptr);
    EXPECT_NE(engine_->Find("BannerMechanism"), nullptr);  // the banner does not wait for consent
    EXPECT_EQ(Remote()->fetches, 1);

    // The answer comes on another thread (as the advertising-id reader's does).
    std::thread([this] { Consent()->Change(ConsentType::Analytics, ConsentStatus::Granted); }).join();
    EXPECT_EQ(orbis->GetAppsFlyer(), nullptr);
    engine_.Frames(2);
    ASSERT_NE(orbis->GetAppsFlyer(), nullptr);
    EXPECT_EQ(orbis->GetAppsFlyer()->AppId(), "app");
    EXPECT_EQ(orbis->GetAppsFlyer()->DevKey(), "key");
    ASSERT_NE(Provider(), nullptr);
    // The order matters: the provider must know the consent before it initializes.
    EXPECT_EQ(Provider()->calls, (std::vector<std::string>{"SetConsent", "Initialize"}));
    EXPECT_TRUE(Provider()->consent);
    // The "manual_interstitial_caching" entry arrives inverted: TRUE there means no automatic
    // caching here.
    EXPECT_FALSE(Provider()->autoCaching);
    EXPECT_EQ(Provider()->GetSceneObject().Name(), "TestAdsProvider");

    // A later change of another consent runs through the same handling, and neither the start
    // event, the provider calls nor the log line may be repeated.
    Consent()->Change(ConsentType::AdvertisingIdentifier, ConsentStatus::Denied);
    engine_.Frames(2);
    EXPECT_EQ(starts_, 1);
    EXPECT_EQ(Provider()->calls.size(), 2u);
    EXPECT_EQ(engine_->GetConsole().Find("Orbis :: OnCoreInitialization :: IsRemoteConfigInitialized").size(), 1u);
}

// The review popup's failure is logged whether the consent service throws
// or answers with its error result.
struct PopupCase {
    // An empty error text stands for a normal answer, and the throws flag makes the service throw
    // instead.
    const char* name;
    const char* error;
    bool throws;
    bool logged;
};

class ReviewPopup : public StartupTest, public ::testing::WithParamInterface<PopupCase> {};

TEST_P(ReviewPopup, AFailedPopupIsLogged) {
    const auto& c = GetParam();
    Start("");
    Consent()->askError = c.error;
    Consent()->askThrows = c.throws;
    auto popup = Orbis::ShowIdfaPopupInReview();
    // The outcome is looked at after two frames, which give the request time to finish and write
    // its log line.
    engine_.Frames(2);
    EXPECT_EQ(Consent()->asks, 1);
    EXPECT_EQ(Logged("Error while showing popup"), c.logged);
}

INSTANTIATE_TEST_SUITE_P(Cases, ReviewPopup,
                         ::testing::Values(PopupCase{"Answered", "", false, false},
                                           PopupCase{"ErrorResult", "no activity", false, true},
                                           PopupCase{"Thrown", "", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(StartupTest, WritesTheCrashReportKeys) {
    Start("");
    const auto& keys = Crashlytics()->keys;
    // One version entry, 31 component versions and three facts about the application: 1 + 31 + 3 =
    // 35. The keys are kept in the order written, so the positions below are part of the check.
    ASSERT_EQ(keys.size(), 35u);
    EXPECT_EQ(keys.front(), (std::pair<std::string, std::string>{"Orbis Version", "1.45.1"}));
    int beta = 0;
    for (std::size_t i = 1; i < 32; ++i) {
        const auto& v = keys[i].second;
        // Checked first because size() is unsigned: for a shorter text size() - 5 would wrap round
        // and substr would throw.
        ASSERT_GE(v.size(), 5u);
        EXPECT_EQ(v.substr(v.size() - 5), "/beta");
        EXPECT_EQ(std::count(v.begin(), v.end(), '.'), 3) << v;
        ++beta;
    }
    EXPECT_EQ(beta, 31);
    EXPECT_EQ(keys[32], (std::pair<std::string, std::string>{"Bundle Version", "1.9.8"}));
    EXPECT_EQ(keys[33], (std::pair<std::string, std::string>{"Product Name", "Tap Tussle!"}));
    EXPECT_EQ(keys[34], (std::pair<std::string, std::string>{"Application Identifier", "com.marlowbyte.taptussle"}));
}

TEST_F(StartupTest, TheSocialSdkStartsOnceAndFollowsConsent) {
    auto social = std::make_shared<TestSocialSdk>();
    // Set before Start, since the Init call is already expected when Start returns.
    Orbis::SetSocialSdk(social);
    int fbComplete = 0;
    subs_.emplace_back(Orbis::FbInitComplete.Subscribe([&] { ++fbComplete; }));
    Start(Entry("Facebook_appId", "fb1"));
    EXPECT_EQ(social->calls, (std::vector<std::string>{"Init:fb1:en_US"}));
    Consent()->Change(ConsentType::Profiling, ConsentStatus::Granted);  // no second Init
    EXPECT_EQ(social->calls.size(), 1u);

    std::thread([&] { social->Complete(); }).join();  // the SDK answers on its own thread
    // The SDK's answer on a foreign thread is held until the next frame, so subscribers hear of it
    // from the engine's loop.
    EXPECT_EQ(fbComplete, 0);
    engine_.Frames(1);
    EXPECT_EQ(fbComplete, 1);
    // Advertising id still Unknown: the tracking flag is left alone.
    EXPECT_EQ(social->calls, (std::vector<std::string>{"Init:fb1:en_US", "DataProcessingOptions:0"}));
    // Once the SDK is up, a consent change made on the test's thread reaches it at once, with no
    // frame between, and each answer is passed on as true or false.
    Consent()->Change(ConsentType::AdvertisingIdentifier, ConsentStatus::Granted);
    Consent()->Change(ConsentType::AdvertisingIdentifier, ConsentStatus::Denied);
    EXPECT_EQ(social->calls, (std::vector<std::string>{"Init:fb1:en_US", "DataProcessingOptions:0", "Tracking:true",
                                                       "Tracking:false"}));
}

TEST_F(StartupTest, TesterScreenOnlyWhenSwitchedOnRemotely) {
    Start("");
    Remote()->Load({{"TESTER_GUI_ON", "TRUE"}});
    auto* tester = Orbis::Current()->GetTransform().Find("TesterGUI");
    ASSERT_NE(tester, nullptr);
    // With the remote switch on, the screen object exists below Orbis but stays inactive, so
    // loading the value does not by itself put it in front of the player.
    EXPECT_FALSE(tester->GetSceneObject().ActiveSelf());
}

TEST_F(StartupTest, ComingBackFromAPauseIsAnnounced) {
    Start("");
    int back = 0;
    subs_.emplace_back(Orbis::BackFromBackgroundEvent.Subscribe([&] { ++back; }));
    // Resuming without a pause before it is not a return from the background, so it must raise
    // nothing.
    engine_->SetPaused(false);
    EXPECT_EQ(back, 0);
    engine_->SetPaused(true);
    engine_->SetPaused(false);
    EXPECT_EQ(back, 1);
}

TEST_F(StartupTest, WifiSettingsOpenFromTheActivity) {
    Start("");
    EXPECT_TRUE(Orbis::ShowWifiSettings());
    // The cast to the simulated activity gives access to the intents it recorded.
    auto activity = std::dynamic_pointer_cast<platform::android_sim::SimulatedActivity>(runtime_->CurrentActivity());
    ASSERT_NE(activity, nullptr);
    auto started = activity->StartedIntents();
    ASSERT_EQ(started.size(), 1u);
    EXPECT_NE(started[0].find("act=android.settings.WIFI_SETTINGS"), std::string::npos);
}

TEST_F(StartupTest, AfterDestructionEveryOperationIsANoOp) {
    Start("");
    engine_.Frames(2);
    auto* provider = Provider();
    ASSERT_NE(provider, nullptr);
    engine_->DestroyNow(&Orbis::Current()->GetSceneObject());
    EXPECT_TRUE(Orbis::WasDestroyed());
    EXPECT_EQ(Orbis::Instance(), nullptr);
    EXPECT_FALSE(Orbis::IsInterstitialReady("p"));
    EXPECT_FALSE(Orbis::IsRewardedReady("p", true));
    Orbis::ShowInterstitial("p");
    // Starting again after destruction must not create a new facade, just as Instance() above
    // gives null.
    Orbis::StartOrbis();
    EXPECT_EQ(Orbis::Current(), nullptr);
    // Its handlers went with it.
    EXPECT_FALSE(Orbis::InterstitialCloseEvent.HasSubscribers());
    // A consent change now finds no facade. The frame after it gives any work still queued for the
    // old object the chance to show up as a failure.
    Consent()->Change(ConsentType::Analytics, ConsentStatus::Denied);
    engine_.Frames(1);
}

TEST_F(StartupTest, UndefinedConsentIsWarnedAboutOnReadyChecks) {
    Start("");
    // The answer is ignored; the call is made for the warning it logs.
    Orbis::IsInterstitialReady("p");
    EXPECT_TRUE(Logged(Orbis::UndefinedConsentMessage));  // advertising id still Unknown
}

}  // namespace
}  // namespace velmora::facade::testing

namespace velmora::facade::testing {
namespace {

// The codes are looked up, not cut short: ABW gives AW, where its first two letters would give AB.
// Lower case is accepted, and anything unknown, including a code that already has two letters,
// gives an empty string.
TEST(CountryCodes, ThreeLettersToTwo) {
    EXPECT_EQ(Orbis::CountryCodeToTwoLetters("USA"), "US");
    EXPECT_EQ(Orbis::CountryCodeToTwoLetters("deu"), "DE");
    EXPECT_EQ(Orbis::CountryCodeToTwoLetters("ABW"), "AW");  // first of the table
    EXPECT_EQ(Orbis::CountryCodeToTwoLetters("ZWE"), "ZW");  // last of the table
    EXPECT_EQ(Orbis::CountryCodeToTwoLetters("XYZ"), "");
    EXPECT_EQ(Orbis::CountryCodeToTwoLetters("US"), "");
    EXPECT_EQ(Orbis::CountryCodeToTwoLetters(""), "");
}

TEST_F(StartupTest, TheDeviceRegionComesFromTheNativeUtility) {
    Start("");
    platform::android_sim::SetSimulatedCountryCode("TUR");
    EXPECT_EQ(Orbis::GetDeviceRegion(), "TR");
    // The second value is seen in the same run, so the region is asked for anew and not remembered
    // from the first call.
    platform::android_sim::SetSimulatedCountryCode("");
    EXPECT_EQ(Orbis::GetDeviceRegion(), "");
}

}  // namespace
}  // namespace velmora::facade::testing

namespace velmora::facade::testing {
namespace {

TEST_F(StartupTest, TheEditorBranchRunsOnlyBehindTheEngineFlag) {
    // Must be set before Start, because the branch is chosen during start-up. Initialization then
    // completes without an ad provider.
    engine_->App().isEditor = true;
    Start("");
    engine_.Frames(3);
    EXPECT_TRUE(Orbis::InitializationComplete());
    EXPECT_EQ(starts_, 1);
    EXPECT_EQ(Provider(), nullptr);

    // Without a provider a banner is queued and shown once one comes.
    Orbis::ShowBanner();
    EXPECT_TRUE(Banners().BannerQueued());
    // Three seconds (30 frames of 0.1 s) pass with no provider, and the request must outlive them.
    engine_.Frames(30, 0.1f);
    auto* provider = engine_->CreateSceneObject("Provider")->AddComponent<TestAdsProvider>();
    Banners().SetAdsProvider(provider);
    // Eleven frames give 1.1 s for the queue to notice the provider. The banner is then shown
    // exactly once and leaves the queue.
    engine_.Frames(11, 0.1f);
    EXPECT_EQ(provider->bannerShows, 1);
    EXPECT_FALSE(Banners().BannerQueued());
}

}  // namespace
}  // namespace velmora::facade::testing

namespace velmora::facade::testing {
namespace {

TEST_F(StartupTest, TheWhitelistSeesTheSocialApps) {
    Start("");
    auto* whitelist = engine_->Find("WhitelistMechanism")->GetComponent<WhitelistMechanism>();
    ASSERT_NE(whitelist, nullptr);
    EXPECT_TRUE(whitelist->IsInitialized());
    EXPECT_FALSE(WhitelistMechanism::IsSocialAppInstalled());
    // Installed after the mechanism was initialized and still found, so the check looks at the
    // packages when it is called and does not rely on a list taken at start-up.
    runtime_->InstallPackage("com.facebook.lite");
    EXPECT_TRUE(WhitelistMechanism::IsSocialAppInstalled());
}

}  // namespace
}  // namespace velmora::facade::testing
