// The mediation adapter on the simulated SDK: start-up calls, interstitial
// load and show with its back-off, rewarded outcomes (late reward, duplicate
// close), banner wishes, consent changes, impressions and callback threads.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <any>
#include <atomic>
#include <cmath>
#include <thread>

#include <velmora/foundation/thread_utility.h>
#include <velmora/platform/engine/preferences.h>
#include "provider_fixture.h"

using namespace velmora;
using namespace velmora::facade;
using facade::testing::ProviderTest;
using platform::vendor::CallbackThread;
using platform::vendor::SimulatedAdMediationSettings;
using privacy::ConsentStatus;
using privacy::ConsentType;

namespace {

// Checks the whole start-up conversation: the segment, consent and user id go to the SDK before
// Init, and caching starts only once the SDK reports completion.
TEST_F(ProviderTest, InitializeTalksToTheSdkInOrderAndCachesAfterCompletion) {
    StartCore();
    Consent()->SetConsentStatus(ConsentType::AdvertisingIdentifier, ConsentStatus::Granted);
    // The hyphen, underscore and space are dropped on the way to the segment, which carries
    // googleadsnetworkx.
    engine_->Prefs().SetString("Orbis_ad_source", "google-ads_network x");
    // 3 GiB divided by 1024 * 1024 gives the RAMMemory=3072 expected below.
    runtime_->SetTotalMemoryBytes(3LL * 1024 * 1024 * 1024);
    // Custom segment pairs need both halves: tier=gold is sent, while the second name has no value
    // and does not appear.
    MakeOrbis(Entry("IronSource_id", "sim-app-key") + Entry(AdImpressionTracker::kServerUrlKey, server_.BaseUrl()) +
              Entry("ironsource_custom_segment_name_1", "tier") + Entry("ironsource_custom_segment_value_1", "gold") +
              Entry("ironsource_custom_segment_name_2", "only_name"));
    auto& provider = MakeProvider();

    const std::vector<std::string> expected = {"SetSegment(AdSource=googleadsnetworkx,RAMMemory=3072,tier=gold)",
                                               "EnableClientSideCallbacks(true)",
                                               "SetConsent(true)",
                                               "SetMetaData(do_not_sell=false)",
                                               "SetUserId(" + attribution_->DeviceId() + ")",
                                               "ShouldTrackNetworkState(true)",
                                               "Init(sim-app-key)"};
    EXPECT_EQ(sdk_->Calls(), expected);
    auto android = platform::android_sim::SimulatedAdClassesState();
    EXPECT_TRUE(android.adQualityInitialized);
    EXPECT_EQ(android.adQualityAppKey, "sim-app-key");
    EXPECT_EQ(android.adQualityConsent, std::optional<bool>(true));
    ASSERT_EQ(android.dataProcessing.size(), 1u);
    EXPECT_TRUE(android.dataProcessing[0].options.empty());
    ASSERT_NE(provider.ImpressionTracker(), nullptr);
    EXPECT_EQ(provider.ImpressionTracker()->GetSceneObject().Name(), "AdImpressionTracker");

    EXPECT_FALSE(provider.IsInterstitialReady("menu")) << "nothing before the SDK's completion";
    EXPECT_FALSE(provider.IsVideoAvailable("menu"));
    EXPECT_EQ(SdkCalls("LoadInterstitial()"), 0);
    Seconds(1);
    EXPECT_TRUE(provider.IsSdkInitialized());
    EXPECT_EQ(SdkCalls("LoadInterstitial()"), 1);
    EXPECT_EQ(Only({"GetInterstitialRequest", "InterstitialCached"}),
              (std::vector<std::string>{"GetInterstitialRequest", "InterstitialCached"}));
    EXPECT_EQ(Count("VideoCached"), 1);
    EXPECT_TRUE(provider.IsInterstitialReady("menu"));
    EXPECT_TRUE(engine_->GetConsole().Find(IronSourceProvider::kConsentWarning).empty());
}

// Initialize(false) brings the SDK up without loading, so the first load comes from
// StartCachingInterstitial. The consent warning is logged by then, yet the load still goes
// through.
TEST_F(ProviderTest, ManualCachingWaitsForTheGameAndTheConsentWarningNeverStopsALoad) {
    auto& provider = MakeProvider({}, false);
    provider.Initialize(false);
    Seconds(1);
    EXPECT_EQ(SdkCalls("LoadInterstitial()"), 0);
    provider.StartCachingInterstitial();
    EXPECT_EQ(SdkCalls("LoadInterstitial()"), 1);
    EXPECT_FALSE(engine_->GetConsole().Find(IronSourceProvider::kConsentWarning).empty());
}

// While an interstitial is on screen, further shows are dropped for the same and for another
// placement alike, so the sequence of events stays that of one ad.
TEST_F(ProviderTest, SecondShowWhileTheFirstIsOnScreenDoesNothing) {
    SimulatedAdMediationSettings settings;
    settings.interstitialClicks = 2;
    auto& provider = MakeProvider(settings);
    Seconds(1);
    ASSERT_TRUE(provider.IsInterstitialReady("level_end"));
    events_.clear();
    provider.ShowAdWithLocation("level_end");
    provider.ShowAdWithLocation("level_end");
    EXPECT_TRUE(provider.IsAdShow());
    EXPECT_TRUE(events_.empty()) << "nothing is raised inside the call";
    Seconds(0.1);
    provider.ShowAdWithLocation("other");
    Seconds(2);
    EXPECT_EQ(SdkCalls("ShowInterstitial(level_end)"), 1);
    EXPECT_EQ(SdkCalls("ShowInterstitial(other)"), 0);
    EXPECT_EQ(Only({"InterstitialDisplay", "InterstitialClicked", "EndOfAd", "AdFail"}),
              (std::vector<std::string>{"InterstitialDisplay(level_end)", "InterstitialClicked", "InterstitialClicked",
                                        "EndOfAd"}));
    EXPECT_FALSE(provider.IsAdShow());
    EXPECT_EQ(SdkCalls("LoadInterstitial()"), 2) << "a close reloads";
}

// After the failed show has ended the ad, failure and close callbacks from the SDK have no ad to
// refer to. They must raise no event and leave the saved count of shown videos alone.
TEST_F(ProviderTest, ShowFailureOnlyEndsTheAdThatWasShown) {
    SimulatedAdMediationSettings settings;
    settings.interstitialShowFails = true;
    auto& provider = MakeProvider(settings);
    Seconds(1);
    provider.ShowAdWithLocation("menu");
    Seconds(0.2);
    EXPECT_EQ(Count("AdFail"), 1);
    EXPECT_FALSE(provider.IsAdShow());
    sdk_->InterstitialShowFailed.Raise("stray");
    sdk_->InterstitialClosed.Raise();
    EXPECT_EQ(Count("AdFail"), 1);
    EXPECT_EQ(Count("EndOfAd"), 0);
    // No video on screen: a rewarded failure or close is stray as well.
    const int showed = engine_->Prefs().GetInt(IronSourceProvider::kShowedVideoKey);
    sdk_->RewardedShowFailed.Raise("stray");
    sdk_->RewardedClosed.Raise();
    // Outlasts the one-second wait for a reward after a close, so a cancel started by the stray
    // close would have surfaced.
    Seconds(1.5);
    EXPECT_EQ(Only({"VideoFail", "VideoSuccess", "VideoCanceled"}), std::vector<std::string>{});
    EXPECT_EQ(engine_->Prefs().GetInt(IronSourceProvider::kShowedVideoKey), showed);
}

// A limit of zero caps the placement from the start. A query for it answers false even with an ad
// loaded, yet it starts a load when none is there, and that ad can then serve another placement.
TEST_F(ProviderTest, CappedPlacementNeverShowsButLoadsWhenNothingIsLoaded) {
    SimulatedAdMediationSettings settings;
    settings.placementShowLimit["capped"] = 0;
    settings.loadLatency = 0.1;
    settings.initDelay = 0.05;
    auto& provider = MakeProvider(settings, false);
    provider.Initialize(false);
    Seconds(0.5);
    EXPECT_EQ(SdkCalls("LoadInterstitial()"), 0);
    EXPECT_FALSE(provider.IsInterstitialReady("capped"));
    EXPECT_EQ(SdkCalls("LoadInterstitial()"), 1) << "nothing loaded: the query loads";
    Seconds(0.5);
    EXPECT_FALSE(provider.IsInterstitialReady("capped"));
    EXPECT_EQ(SdkCalls("LoadInterstitial()"), 1) << "an ad is loaded: no new load";
    provider.ShowAdWithLocation("capped");
    Seconds(1);
    EXPECT_EQ(SdkCalls("ShowInterstitial(capped)"), 0);
    EXPECT_EQ(Count("InterstitialDisplay"), 0);
    EXPECT_TRUE(provider.IsInterstitialReady("free"));
}

// First half: no fill, so the loads are spaced by the back-off alone. Second half: a load is left
// unanswered, and later requests are held back until it is five seconds old.
TEST_F(ProviderTest, FailedLoadsRetryWithAGrowingDelayAndAStaleLoadBlocksForFiveSeconds) {
    SimulatedAdMediationSettings settings;
    settings.fillRate = 0;
    // With no latency and no start-up delay, the time between two requests is the back-off and at
    // most a few frames.
    settings.loadLatency = 0;
    settings.initDelay = 0;
    auto& provider = MakeProvider(settings);
    std::vector<double> loads;
    tokens_.emplace_back(provider.GetInterstitialRequestEvent.Subscribe(
        [this, &loads] { loads.push_back(engine_->Time().realTimeSinceStartUp); }));
    // The four waits add up to about 10.2 seconds, so five requests fit; the next wait is 2^(5/2),
    // about 5.7 seconds, and ends near 15.9.
    Seconds(12);
    ASSERT_GE(loads.size(), 5u);
    // 2^(n/2): 1.41, 2, 2.83, 4 seconds between a failure and the next load.
    const double expected[] = {std::sqrt(2.0), 2, 2 * std::sqrt(2.0), 4};
    for (std::size_t i = 0; i < 4; ++i) EXPECT_NEAR(loads[i + 1] - loads[i], expected[i], 0.05) << i;

    // A load that never answers: new loads wait five seconds.
    sdk_->Settings().fillRate = 1;
    sdk_->Settings().loadLatency = 1000;
    // Runs from about 12 to 18 seconds, past the retry near 15.9, which becomes the unanswered
    // load. It is about 2 and 3 seconds old at the two refused calls and about 8 at the accepted
    // one.
    Seconds(6);
    const int asked = SdkCalls("LoadInterstitial()");
    provider.StartCachingInterstitial();
    Seconds(1);
    provider.StartCachingInterstitial();
    EXPECT_EQ(SdkCalls("LoadInterstitial()"), asked);
    Seconds(5);
    provider.StartCachingInterstitial();
    EXPECT_EQ(SdkCalls("LoadInterstitial()"), asked + 1);
}

struct RewardCase {
    const char* name;
    bool granted;
    double rewardDelay;  // after opened; the video closes at 1 s
    bool duplicateClose;
    std::vector<std::string> outcome;
    int canceled;
};

class RewardTest : public ProviderTest, public ::testing::WithParamInterface<RewardCase> {};

// A close does not settle the outcome at once: the adapter waits about a second for a late reward,
// then reports success or a cancel. The exact event list also catches a second outcome caused by a
// duplicate close.
TEST_P(RewardTest, OutcomeFollowsTheRewardSeenWithinASecondOfTheClose) {
    const auto& c = GetParam();
    SimulatedAdMediationSettings settings;
    settings.adDuration = 1.0;
    settings.rewardGranted = c.granted;
    settings.rewardDelay = c.rewardDelay;
    settings.duplicateClose = c.duplicateClose;
    auto& provider = MakeProvider(settings);
    Seconds(1);
    ASSERT_TRUE(provider.IsVideoAvailable("coins"));
    provider.ShowVideo("coins");
    EXPECT_TRUE(provider.IsVideoShowed());
    // Counted as soon as the show is asked for, before a frame has run; a failed show takes the
    // count back.
    EXPECT_EQ(engine_->Prefs().GetInt(IronSourceProvider::kShowedVideoKey), 1);
    // Covers the one-second video, the wait after the close and the latest reward at 2.5 seconds.
    Seconds(4);
    EXPECT_FALSE(provider.IsVideoShowed());
    EXPECT_EQ(Only({"GetVideoRequest", "VideoDisplay", "VideoSuccess", "VideoCanceled", "VideoFail"}), c.outcome);
    EXPECT_EQ(engine_->Prefs().GetInt(IronSourceProvider::kCanceledVideoKey), c.canceled);
}

// Defined above the instantiation because objects in one source file are initialized in order, and
// the cases below copy these lists.
const std::vector<std::string> kSuccess = {"GetVideoRequest", "VideoDisplay(coins)", "VideoSuccess"};
const std::vector<std::string> kCanceled = {"GetVideoRequest", "VideoDisplay(coins)", "VideoCanceled"};

// With the close at 1 second, a reward at 1.5 arrives half a second later and counts, while one at
// 2.5 is 1.5 seconds late and the video has already been canceled.
INSTANTIATE_TEST_SUITE_P(Outcomes, RewardTest,
                         ::testing::Values(RewardCase{"RewardBeforeClose", true, 0.5, false, kSuccess, 0},
                                           RewardCase{"RewardHalfASecondAfterClose", true, 1.5, false, kSuccess, 0},
                                           RewardCase{"RewardTooLate", true, 2.5, false, kCanceled, 1},
                                           RewardCase{"NoReward", false, 0.5, false, kCanceled, 1},
                                           RewardCase{"DuplicateCloseRewardsOnce", true, 0.5, true, kSuccess, 0},
                                           RewardCase{"DuplicateCloseCancelsOnce", false, 0.5, true, kCanceled, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

// With nothing to show, the failure is raised after ShowVideo has returned, so a caller is not
// re-entered from its own call. The saved count of shown videos ends at zero.
TEST_F(ProviderTest, RewardedWithoutAVideoFailsAtTheEndOfTheFrame) {
    SimulatedAdMediationSettings settings;
    settings.fillRate = 0;
    auto& provider = MakeProvider(settings);
    Seconds(1);
    provider.ShowVideo("coins");
    EXPECT_TRUE(Only({"VideoFail"}).empty()) << "never inside the call";
    engine_.Frames(1);
    EXPECT_EQ(Only({"VideoFail"}), (std::vector<std::string>{"VideoFail(coins)"}));
    EXPECT_EQ(engine_->Prefs().GetInt(IronSourceProvider::kShowedVideoKey), 0);
}

// Here the video was available and counted before the SDK refused it, so the failure must bring
// the count from 1 back to 0.
TEST_F(ProviderTest, RewardedShowFailureTakesBackTheShowCount) {
    SimulatedAdMediationSettings settings;
    settings.rewardedShowFails = true;
    auto& provider = MakeProvider(settings);
    Seconds(1);
    ASSERT_TRUE(provider.IsVideoAvailable("coins"));
    provider.ShowVideo("coins");
    EXPECT_EQ(engine_->Prefs().GetInt(IronSourceProvider::kShowedVideoKey), 1);
    Seconds(0.2);
    EXPECT_EQ(Only({"VideoFail", "VideoSuccess", "VideoCanceled"}), (std::vector<std::string>{"VideoFail(coins)"}));
    EXPECT_EQ(engine_->Prefs().GetInt(IronSourceProvider::kShowedVideoKey), 0);
    EXPECT_FALSE(provider.IsVideoShowed());
}

// The last ShowBanner or HideBanner decides what happens to a banner that arrives later; the load
// itself is not canceled and its result stays cached.
TEST_F(ProviderTest, BannerWishIsHonouredWhenTheLoadArrives) {
    SimulatedAdMediationSettings settings;
    settings.loadLatency = 0.5;
    auto& provider = MakeProvider(settings);
    Seconds(1);

    // Hidden during the load: the arriving banner is hidden at once.
    provider.ShowBanner();
    EXPECT_TRUE(provider.IsBannerCaching());
    provider.HideBanner();
    EXPECT_FALSE(provider.BannerWanted());
    Seconds(1);
    EXPECT_TRUE(provider.IsBannerCached());
    EXPECT_FALSE(provider.IsBannerVisible());
    EXPECT_FALSE(sdk_->IsBannerDisplayed());
    // HideBanner during the load and the hiding on arrival together give one hide event, and no
    // show event.
    EXPECT_EQ(Only({"BannerShow", "BannerHide"}), (std::vector<std::string>{"BannerHide"}));

    // Shown from the cache: one show event, displayed.
    events_.clear();
    provider.ShowBanner();
    provider.ShowBanner();
    EXPECT_EQ(Only({"BannerShow"}).size(), 1u);
    EXPECT_TRUE(sdk_->IsBannerDisplayed());
    sdk_->ClickBanner();
    engine_.Frames(2);
    EXPECT_EQ(Count("ClickOnBanner"), 1);
    EXPECT_EQ(Only({"ClickOnBanner"}).front(), "ClickOnBanner(IronSource)");
}

// Hide and show during one pending load leave a single load, a single show event and no hide
// event: the wish that counts is the one standing when the load completes.
TEST_F(ProviderTest, BannerShownOnceWhenALoadCompletesWithTheWishSet) {
    SimulatedAdMediationSettings settings;
    settings.loadLatency = 0.5;
    auto& provider = MakeProvider(settings);
    Seconds(1);
    provider.ShowBanner();
    provider.HideBanner();
    provider.ShowBanner();  // the wish comes back while the load is pending
    EXPECT_TRUE(provider.BannerWanted());
    Seconds(1);
    EXPECT_EQ(Only({"BannerShow", "BannerHide"}), (std::vector<std::string>{"BannerShow"}));
    EXPECT_TRUE(provider.IsBannerVisible());
    EXPECT_TRUE(sdk_->IsBannerDisplayed());
    EXPECT_EQ(SdkCalls("LoadBanner()"), 1);
}

// A banner that fails to load is destroyed and asked for again after the back-off, as long as the
// wish stands.
TEST_F(ProviderTest, FailedBannerLoadRetriesAfterTheBackOffNotEveryFrame) {
    SimulatedAdMediationSettings settings;
    settings.bannerFills = false;
    settings.loadLatency = 0;
    auto& provider = MakeProvider(settings);
    Seconds(1);
    provider.ShowBanner();
    Seconds(4);
    // Loads at 0, then after 1.41 and 2 seconds: three, not one per frame.
    EXPECT_EQ(SdkCalls("LoadBanner()"), 3);
    EXPECT_EQ(Count("BannerIsNotShown"), 3);
    EXPECT_EQ(SdkCalls("DestroyBanner()"), 3);
    provider.HideBanner();
    Seconds(10);
    EXPECT_EQ(SdkCalls("LoadBanner()"), 3) << "no retries once the wish is gone";
}

TEST_F(ProviderTest, BannerAskedBeforeTheSdkIsUpLoadsOnceItIs) {
    SimulatedAdMediationSettings settings;
    settings.initDelay = 2.5;
    auto& provider = MakeProvider(settings);
    provider.ShowBanner();
    Seconds(2);
    EXPECT_EQ(SdkCalls("LoadBanner()"), 0);
    Seconds(2);
    EXPECT_EQ(SdkCalls("LoadBanner()"), 1);
    Seconds(1);
    EXPECT_EQ(Count("BannerShow"), 1);
}

// do_not_sell carries the opposite of the consent, so a denial sends false to the one and true to
// the other. Changes are applied inside Change, without a frame in between.
TEST_F(ProviderTest, PrivacyChangesReachTheSdkAtOnce) {
    MakeProvider();
    Seconds(1);
    Consent()->Change(ConsentType::PrivacyPolicy, ConsentStatus::Denied);
    EXPECT_EQ(sdk_->Consent(), std::optional<bool>(false));
    EXPECT_EQ(sdk_->MetaData().at("do_not_sell"), "true");
    EXPECT_EQ(platform::android_sim::SimulatedAdClassesState().adQualityConsent, std::optional<bool>(false));
    Consent()->Change(ConsentType::Analytics, ConsentStatus::Granted);
    EXPECT_EQ(sdk_->Consent(), std::optional<bool>(false)) << "other consent types change nothing";
    Consent()->Change(ConsentType::PrivacyPolicy, ConsentStatus::Granted);
    EXPECT_EQ(sdk_->Consent(), std::optional<bool>(true));
    EXPECT_EQ(sdk_->MetaData().at("do_not_sell"), "false");
    EXPECT_EQ(platform::android_sim::SimulatedAdClassesState().dataProcessing.size(), 2u);
}

// SetConsent(false) must not reach the SDK before Initialize, but its value must survive until
// then and go out with the start-up calls.
TEST_F(ProviderTest, ConsentBeforeInitializeIsOnlyStored) {
    auto& provider = MakeProvider({}, false, true);
    provider.SetConsent(false);
    EXPECT_TRUE(sdk_->Calls().empty());
    provider.Initialize(true);
    EXPECT_TRUE(sdk_->HasCall("SetConsent(false)"));
    EXPECT_TRUE(sdk_->HasCall("SetMetaData(do_not_sell=true)"));
}

// One shown ad with revenue must be reported to three receivers with the same amount: the
// collection server through the tracker, analytics as ad_impression, and attribution as a revenue
// report.
TEST_F(ProviderTest, PaidImpressionReachesTrackerAnalyticsAndAttribution) {
    SimulatedAdMediationSettings settings;
    settings.revenue = 0.0125;
    auto& provider = MakeProvider(settings);
    Seconds(1);
    provider.ShowAdWithLocation("menu");
    Seconds(0.5);
    // The request arrives on the server's own thread in real time, so running engine seconds is
    // not enough to wait for it.
    ASSERT_TRUE(server_.WaitForRequests(1, std::chrono::seconds(5)));
    auto body = nlohmann::json::parse(server_.Requests().front().body);
    EXPECT_EQ(body["impression_id"], "sim-impression-1");
    EXPECT_EQ(body["ad_mediation"], "IronSource");
    ASSERT_TRUE(body["revenue"].is_number()) << body.dump();
    EXPECT_DOUBLE_EQ(body["revenue"].get<double>(), 0.0125);
    EXPECT_DOUBLE_EQ(provider.ImpressionTracker()->LifetimeRevenue(), 0.0125);

    const auto& events = Analytics()->events;
    auto it = std::find_if(events.begin(), events.end(), [](const auto& e) { return e.name == "ad_impression"; });
    ASSERT_NE(it, events.end());
    // any_cast needs the exact stored type: a parameter held as a C string or a number would throw
    // here.
    auto text = [&](const char* k) { return std::any_cast<std::string>(it->parameters.at(k)); };
    EXPECT_EQ(text("ad_platform"), "ironSource");
    EXPECT_EQ(text("ad_source"), "simnetwork");
    EXPECT_EQ(text("ad_format"), "interstitial");
    EXPECT_EQ(text("ad_unit_name"), "Sim Instance");
    EXPECT_EQ(text("currency"), "USD");
    EXPECT_DOUBLE_EQ(std::any_cast<double>(it->parameters.at("value")), 0.0125);

    ASSERT_EQ(attribution_->RevenueReports().size(), 1u);
    const auto& report = attribution_->RevenueReports()[0];
    EXPECT_EQ(report.adNetwork, "simnetwork");
    EXPECT_EQ(report.mediationNetwork, attribution_->MediationNetworkCode());
    EXPECT_DOUBLE_EQ(report.revenue, 0.0125);
    EXPECT_EQ(report.currency, "USD");
    EXPECT_EQ(report.extra.at("ad_format"), "interstitial");
    EXPECT_EQ(report.extra.at("ad_unit_name"), "Sim Instance");
}

// The two conditions act at different places: an impression without revenue reaches neither
// analytics nor attribution, while the switch holds back the tracker alone.
TEST_F(ProviderTest, ImpressionsWithoutRevenueOrWithTheSwitchOff) {
    SimulatedAdMediationSettings settings;
    settings.revenue = std::nullopt;
    auto& provider = MakeProvider(settings, true, true, Entry("Orbis_DISABLE_SENDING_IMPRESSION_DATA_IS", "TRUE"));
    Seconds(1);
    provider.ShowAdWithLocation("menu");
    Seconds(2);
    EXPECT_TRUE(Analytics()->events.empty());
    EXPECT_TRUE(attribution_->RevenueReports().empty());

    sdk_->Settings().revenue = 0.02;
    provider.ShowAdWithLocation("menu");
    Seconds(2);
    // Checked along with the request count: a record that was queued but not yet sent would appear
    // here.
    EXPECT_EQ(provider.ImpressionTracker()->PendingCount(), 0u);
    EXPECT_EQ(server_.RequestCount(), 0u) << "the switch keeps records from the tracker";
    EXPECT_EQ(Analytics()->Names(), (std::vector<std::string>{"ad_impression"}));
    EXPECT_EQ(attribution_->RevenueReports().size(), 1u);
}

// The simulated SDK calls back from another thread, and the adapter must bring the events to the
// main thread before its subscribers run.
TEST_F(ProviderTest, CallbacksFromAForeignThreadAreHandledOnTheMainThread) {
    SimulatedAdMediationSettings settings;
    settings.callbackThread = CallbackThread::Foreign;
    auto& provider = MakeProvider(settings);
    std::vector<bool> onMain;
    auto note = [&] { onMain.push_back(foundation::ThreadUtility::IsMainThread()); };
    tokens_.emplace_back(provider.InterstitialCachedSuccessfulEvent.Subscribe(note));
    tokens_.emplace_back(provider.InterstitialDisplayEvent.Subscribe([&](const std::string&) { note(); }));
    tokens_.emplace_back(provider.EndOfAdEvent.Subscribe(note));
    // Alternates a frame with a wait for the SDK's thread, so callbacks caused by one frame have
    // been delivered before the next one runs; 60 frames make a second.
    auto settle = [&](double s) {
        for (int i = 0; i < static_cast<int>(s * 60); ++i) {
            engine_.Frames(1);
            sdk_->Delivery().WaitForForeignThread();
        }
    };
    settle(1);
    ASSERT_TRUE(provider.IsInterstitialReady("menu"));
    provider.ShowAdWithLocation("menu");
    settle(2);
    ASSERT_GE(onMain.size(), 3u);  // cached, display, end (and the reload's cached)
    EXPECT_EQ(std::count(onMain.begin(), onMain.end(), false), 0);
    EXPECT_FALSE(provider.IsAdShow());
}

// The SDK goes on calling back on its own thread while the adapter is
// destroyed on the main thread (run under the thread sanitizer in CI).
TEST_F(ProviderTest, TheAdapterMayGoWhileTheSdkCallsBackOnItsOwnThread) {
    SimulatedAdMediationSettings settings;
    settings.callbackThread = CallbackThread::Foreign;
    settings.loadLatency = 0.02;
    auto& provider = MakeProvider(settings);
    Seconds(0.5);
    provider.ShowAdWithLocation("menu");
    // Counts complete rounds of callbacks, so the main thread can tell that the SDK's thread is
    // really running before it destroys the adapter.
    std::atomic<int> raised{0};
    std::atomic<bool> stop{false};
    std::thread sdkThread([&] {
        platform::vendor::ImpressionData impression;
        impression.revenue = 0.01;
        while (!stop.load()) {
            sdk_->InterstitialReady.Raise();
            sdk_->InterstitialClosed.Raise();
            sdk_->RewardedShowFailed.Raise(std::string("late"));
            sdk_->ImpressionDataReady.Raise(impression);
            raised.fetch_add(1);
        }
    });
    while (raised.load() < 10) std::this_thread::yield();
    engine_->DestroyNow(providerObject_);  // while the SDK's thread raises
    providerObject_ = nullptr;
    while (raised.load() < 20) std::this_thread::yield();
    stop = true;
    // Joined before the list is cleared: after this the test's thread raises nothing more, and
    // what was posted earlier waits for the frames below.
    sdkThread.join();
    events_.clear();
    engine_.Frames(3);  // the posted callbacks find no adapter
    EXPECT_TRUE(events_.empty());
    EXPECT_FALSE(sdk_->InterstitialClosed.HasSubscribers());
    EXPECT_FALSE(sdk_->ImpressionDataReady.HasSubscribers());
}

TEST_F(ProviderTest, PauseIsForwarded) {
    MakeProvider();
    engine_->SetPaused(true);
    engine_.Frames(1);
    EXPECT_TRUE(sdk_->IsPaused());
    engine_->SetPaused(false);
    engine_.Frames(1);
    EXPECT_FALSE(sdk_->IsPaused());
}

}  // namespace

namespace {

// Destroys the adapter in the middle of a one-second ad and right after a banner request, so the
// SDK still has callbacks to make.
TEST_F(ProviderTest, CallbacksAfterTheAdapterIsGoneReachNothing) {
    SimulatedAdMediationSettings settings;
    settings.adDuration = 1;
    auto& provider = MakeProvider(settings);
    Seconds(1);
    provider.ShowAdWithLocation("menu");
    provider.ShowBanner();
    events_.clear();
    engine_->DestroyNow(providerObject_);
    providerObject_ = nullptr;
    // The SDK lives on (it belongs to VendorSdks) and still calls back.
    Seconds(3);
    // Raised by hand on top of the SDK's own callbacks; the 2 seconds after them outlast the wait
    // for a reward.
    sdk_->InterstitialClosed.Raise();
    sdk_->RewardedClosed.Raise();
    Seconds(2);
    EXPECT_TRUE(events_.empty());
}

}  // namespace

namespace {

// A mechanism asks every frame while nothing fills: the loads it causes fail
// too, but only one retry ever waits.
TEST_F(ProviderTest, PollingWhileNothingFillsKeepsOneRetry) {
    SimulatedAdMediationSettings settings;
    settings.fillRate = 0;
    settings.loadLatency = 0.05;
    settings.bannerFills = false;
    auto& provider = MakeProvider(settings);
    Seconds(1);
    provider.ShowBanner();
    std::size_t most = 0;
    // 600 frames are about ten seconds, enough for many failed loads at 0.05 seconds of latency
    // and for several back-off waits. Both calls in the loop can start a load, one for the
    // interstitial and one for the banner.
    for (int frame = 0; frame < 600; ++frame) {
        EXPECT_FALSE(provider.IsInterstitialReady("menu"));
        provider.ShowBanner();
        engine_.Frames(1);
        most = std::max(most, engine_->RunningRoutineCount());
    }
    // Bounds the peak rather than the final count. A retry routine started per failed load would
    // pile up far beyond four.
    EXPECT_LE(most, 4u);
}

}  // namespace
