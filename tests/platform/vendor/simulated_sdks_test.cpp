// The simulated vendor SDKs: callback order and timing, the thread they come
// on, and what each records.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "engine_harness.h"
#include <velmora/platform/vendor/recent_log.h>
#include <velmora/platform/vendor/simulated_ad_mediation_sdk.h>
#include <velmora/platform/vendor/simulated_attribution_sdk.h>
#include <velmora/platform/vendor/simulated_local_notifications.h>
#include <velmora/platform/vendor/simulated_social_sdk.h>
#include <velmora/support/main_thread.h>

using namespace velmora;
using namespace velmora::platform::vendor;

namespace {

// Gathers what the simulated mediation SDK raises, as short names in order of arrival. Time moves
// only when a test runs engine frames, so each test makes a call, advances by Seconds and then
// compares Seen().
class MediationSimTest : public ::testing::Test {
protected:
    // Subscribes to the events under test and stores each subscription in tokens_.
    // RewardedShowFailed is left out on purpose of the names: a test that needs it subscribes
    // itself.
    void Record(SimulatedAdMediationSdk& sdk) {
        // The name is copied into the handler, since the parameter is gone by the time the event
        // is raised.
        auto add = [this](ThreadSafeEvent<>& e, std::string name) {
            tokens_.emplace_back(e.Subscribe([this, name] { Note(name); }));
        };
        add(sdk.InitializationCompleted, "init");
        add(sdk.InterstitialReady, "ready");
        tokens_.emplace_back(sdk.InterstitialLoadFailed.Subscribe([this](const std::string&) { Note("loadFailed"); }));
        add(sdk.InterstitialOpened, "opened");
        add(sdk.InterstitialShowSucceeded, "succeeded");
        add(sdk.InterstitialClicked, "clicked");
        add(sdk.InterstitialClosed, "closed");
        tokens_.emplace_back(sdk.InterstitialShowFailed.Subscribe([this](const std::string&) { Note("showFailed"); }));
        add(sdk.RewardedOpened, "rOpened");
        add(sdk.RewardedStarted, "rStarted");
        tokens_.emplace_back(sdk.Rewarded.Subscribe([this](const std::string&) { Note("rewarded"); }));
        add(sdk.RewardedEnded, "rEnded");
        add(sdk.RewardedClosed, "rClosed");
        tokens_.emplace_back(
            sdk.RewardedAvailabilityChanged.Subscribe([this](bool a) { Note(a ? "available" : "unavailable"); }));
        tokens_.emplace_back(sdk.ImpressionDataReady.Subscribe([this](const ImpressionData& d) {
            // The impression ids are kept apart from the names so that a test can check that two
            // impressions differ.
            ids_.push_back(d.allData.at("impression_id").Text());
            Note(d.revenue ? "impression" : "impression(no revenue)");
        }));
        add(sdk.BannerLoaded, "bannerLoaded");
        tokens_.emplace_back(sdk.BannerLoadFailed.Subscribe([this](const std::string&) { Note("bannerFailed"); }));
        add(sdk.BannerClicked, "bannerClicked");
    }
    // Called on whichever thread raises the event, so the name and its thread flag are stored
    // under the lock. Both vectors grow together, and equal indexes belong to one event.
    void Note(const std::string& name) {
        std::lock_guard lock(m_);
        seen_.push_back(name);
        onMain_.push_back(main_thread::IsMainThread());
    }
    std::vector<std::string> Seen() {
        std::lock_guard lock(m_);
        return seen_;
    }
    // One second is 60 frames. Adding 0.5 rounds to the nearest frame: 0.45 s gives 27 frames even
    // if the product falls just below 27.
    void Seconds(double s) { engine_.Frames(static_cast<int>(s * 60 + 0.5)); }

    velmora::testing::EngineHarness engine_;
    std::mutex m_;
    std::vector<std::string> seen_;
    std::vector<bool> onMain_;
    std::vector<std::string> ids_;
    // Declared last and so released first, before the vectors that the handlers write to are
    // destroyed.
    std::vector<ScopedSubscription> tokens_;
};

TEST_F(MediationSimTest, InterstitialAndRewardedSequences) {
    SimulatedAdMediationSettings s;
    s.interstitialClicks = 1;
    // Longer than the 1 s ad, so "rewarded" arrives after "rClosed". Code that listens to these
    // events must not read the close as the final word on the reward.
    s.rewardDelay = 1.5;  // after the close
    s.adDuration = 1.0;
    SimulatedAdMediationSdk sdk(s);
    Record(sdk);
    sdk.Init("key");
    EXPECT_TRUE(Seen().empty()) << "never inside the call";
    Seconds(1);
    EXPECT_EQ(Seen(), (std::vector<std::string>{"init", "available"}));
    sdk.LoadInterstitial();
    Seconds(1);
    ASSERT_TRUE(sdk.IsInterstitialReady());
    // Drops the events of the setup, so the next comparison holds only those of the show.
    seen_.clear();
    sdk.ShowInterstitial("p");
    EXPECT_FALSE(sdk.IsInterstitialReady()) << "the ready flag falls with the show";
    Seconds(2);
    EXPECT_EQ(Seen(), (std::vector<std::string>{"opened", "impression", "succeeded", "clicked", "closed"}));
    seen_.clear();
    // Needs no load call: rewarded videos announced themselves with "available" after the start,
    // go "unavailable" during the show and come back at its end.
    sdk.ShowRewardedVideo("coins");
    Seconds(3);
    EXPECT_EQ(Seen(), (std::vector<std::string>{"unavailable", "rOpened", "impression", "rStarted", "rEnded", "rClosed",
                                                "rewarded", "available"}));
    // One interstitial and one rewarded show, each with one impression and an id of its own.
    EXPECT_EQ(ids_.size(), 2u);
    EXPECT_NE(ids_[0], ids_[1]);
}

// The player closes some rewarded videos early: no reward and no end, the
// close comes before the reward would have, and the draws repeat for a seed.
TEST_F(MediationSimTest, SkippedRewardedVideosCloseBeforeTheReward) {
    // Plays 20 rewarded videos with the given skip rate and seed and returns one letter for each,
    // 'r' for rewarded or 's' for skipped, so that whole runs can be compared as strings.
    auto skips = [&](double rate, std::uint32_t seed) {
        SimulatedAdMediationSettings s;
        s.skipRate = rate;
        s.seed = seed;
        s.rewardDelay = 0.8;
        SimulatedAdMediationSdk sdk(s);
        seen_.clear();
        Record(sdk);
        sdk.Init("key");
        Seconds(1);
        std::string outcomes;
        for (int i = 0; i < 20; ++i) {
            seen_.clear();
            sdk.ShowRewardedVideo("p");
            // Looks before the reward is due at 0.8 s: a video that has already closed at 0.45 s
            // was skipped. The further 1.5 s let a full video finish before the next show.
            Seconds(0.45);
            const bool closedEarly = Seen().back() == "rClosed" || Seen().back() == "available";
            Seconds(1.5);
            const auto all = Seen();
            const bool rewarded = std::find(all.begin(), all.end(), "rewarded") != all.end();
            // Exactly one of the two must hold; a video both closed early and rewarded, or
            // neither, fails.
            EXPECT_NE(closedEarly, rewarded) << i;
            outcomes += rewarded ? 'r' : 's';
        }
        // Unsubscribes while this SDK still exists and before the next run records another one.
        tokens_.clear();
        return outcomes;
    };
    EXPECT_EQ(skips(1, 1), std::string(20, 's'));
    EXPECT_EQ(skips(0, 1), std::string(20, 'r'));
    // At a rate of 0.5 both outcomes have to occur within the 20 draws, and the same seed must
    // give the same string again.
    const auto half = skips(0.5, 3);
    EXPECT_NE(half.find('s'), std::string::npos);
    EXPECT_NE(half.find('r'), std::string::npos);
    EXPECT_EQ(half, skips(0.5, 3));
}

TEST_F(MediationSimTest, NothingSucceedsThatDidNotHappen) {
    SimulatedAdMediationSettings s;
    s.fillRate = 0;
    s.initCompletes = false;
    SimulatedAdMediationSdk sdk(s);
    Record(sdk);
    sdk.Init("key");
    sdk.LoadInterstitial();
    sdk.ShowInterstitial("p");
    sdk.ShowRewardedVideo("p");
    sdk.LoadBanner();
    Seconds(2);
    // The failed rewarded show is absent here because Record does not subscribe to its event.
    // Neither "init" nor "available" may appear, as the start never completes.
    EXPECT_EQ(Seen(), (std::vector<std::string>{"loadFailed", "showFailed", "bannerFailed"}));
    EXPECT_FALSE(sdk.IsInitialized());
    // Rewarded show failures come through their own callback.
    int rewardedFailures = 0;
    // Subscribed after the first failure has been delivered, so only the second show is counted.
    tokens_.emplace_back(sdk.RewardedShowFailed.Subscribe([&](const std::string&) { ++rewardedFailures; }));
    sdk.ShowRewardedVideo("p");
    Seconds(0.1);
    EXPECT_EQ(rewardedFailures, 1);
}

TEST_F(MediationSimTest, CappingFillRatePauseAndTheCallLog) {
    SimulatedAdMediationSettings s;
    s.placementShowLimit["daily"] = 1;
    s.fillRate = 0.5;
    s.seed = 42;
    s.loadLatency = 0.1;
    SimulatedAdMediationSdk sdk(s);
    Record(sdk);
    sdk.SetConsent(false);
    sdk.SetMetaData("do_not_sell", "true");
    sdk.SetSegment(MediationSegment{{{"RAMMemory", "4096"}}});
    sdk.SetUserId("u1");
    sdk.Init("key");
    // The pause is not lifted again, so the loads below also show that answers still come while
    // paused.
    sdk.OnPause(true);
    EXPECT_TRUE(sdk.IsPaused());
    EXPECT_EQ(sdk.PluginVersion(), s.pluginVersion);
    // Calls are logged at once and in order, before any frame has run.
    EXPECT_EQ(sdk.Calls(),
              (std::vector<std::string>{"SetConsent(false)", "SetMetaData(do_not_sell=true)",
                                        "SetSegment(RAMMemory=4096)", "SetUserId(u1)", "Init(key)", "OnPause(true)"}));
    Seconds(0.5);
    int fills = 0, failures = 0;
    tokens_.emplace_back(sdk.InterstitialReady.Subscribe([&] { ++fills; }));
    tokens_.emplace_back(sdk.InterstitialLoadFailed.Subscribe([&](const std::string&) { ++failures; }));
    EXPECT_FALSE(sdk.IsInterstitialPlacementCapped("daily"));
    for (int i = 0; i < 40; ++i) {
        sdk.LoadInterstitial();
        // 0.2 s is longer than the load latency of 0.1 s, so the answer is in before the ready
        // flag is read.
        Seconds(0.2);
        if (sdk.IsInterstitialReady()) {
            // Only the first fill goes to "daily", which uses up its limit of 1; later fills go to
            // "other", which has no limit.
            sdk.ShowInterstitial(fills == 1 ? "daily" : "other");
            Seconds(1.2);
        }
    }
    // 40 loads at a fill rate of 0.5 give about 20 of each, so 5 is a loose bound.
    EXPECT_GT(fills, 5);
    EXPECT_GT(failures, 5);
    EXPECT_TRUE(sdk.IsInterstitialPlacementCapped("daily"));
    // The limit belongs to the placement name, not to the ad format: one interstitial show also
    // caps it for rewarded videos.
    EXPECT_TRUE(sdk.IsRewardedVideoPlacementCapped("daily"));
    EXPECT_FALSE(sdk.IsInterstitialPlacementCapped("other"));
}

// A long session keeps the latest calls only; the dropped count plus the
// kept ones is every call, and the kept ones are the newest in order.
TEST_F(MediationSimTest, TheCallLogKeepsTheLatestCalls) {
    SimulatedAdMediationSdk sdk;
    const int calls = 3000;
    for (int i = 0; i < calls; ++i) sdk.SetUserId("u" + std::to_string(i));
    ASSERT_LE(sdk.Calls().size(), kRecentLogMost);
    EXPECT_EQ(sdk.CallsDropped() + sdk.Calls().size(), static_cast<std::size_t>(calls));
    EXPECT_EQ(sdk.Calls().back(), "SetUserId(u2999)");
    // The number dropped is also the index of the oldest call kept: with 1000 dropped, u0 to u999
    // would be gone and the log would begin with u1000.
    EXPECT_EQ(sdk.Calls().front(), "SetUserId(u" + std::to_string(sdk.CallsDropped()) + ")");
}

// Revenue from an eCPM per ad unit: exact without spread; with spread it
// scatters around eCPM / 1000 and repeats for a seed.
TEST_F(MediationSimTest, RevenueFollowsTheEcpmOfTheAdUnit) {
    // Runs 40 rewarded shows and then one interstitial, and returns the 41 revenues in that order.
    auto revenues = [&](double spread, std::uint32_t seed) {
        SimulatedAdMediationSettings s;
        s.ecpm = {{"rewarded_video", 20.0}};
        s.ecpmSpread = spread;
        s.seed = seed;
        s.loadLatency = 0.1;
        SimulatedAdMediationSdk sdk(s);
        std::vector<double> seen;
        tokens_.emplace_back(sdk.ImpressionDataReady.Subscribe([&](const ImpressionData& d) {
            ASSERT_TRUE(d.revenue);
            seen.push_back(*d.revenue);
        }));
        sdk.Init("key");
        Seconds(0.5);
        for (int i = 0; i < 40; ++i) {
            sdk.ShowRewardedVideo("p");
            Seconds(1.5);
        }
        sdk.LoadInterstitial();
        Seconds(0.5);
        sdk.ShowInterstitial("p");
        Seconds(1.5);
        // The handler holds a reference to the local vector, so it must be unsubscribed before the
        // lambda returns.
        tokens_.clear();
        return seen;
    };
    const auto exact = revenues(0, 1);
    ASSERT_EQ(exact.size(), 41u);
    // An eCPM is the revenue of a thousand impressions, so 20.0 makes 20 / 1000 = 0.02 for each.
    for (std::size_t i = 0; i < 40; ++i) EXPECT_DOUBLE_EQ(exact[i], 0.02);
    EXPECT_DOUBLE_EQ(exact.back(), 0.01) << "an unlisted unit keeps the fixed revenue";

    const auto spread = revenues(0.4, 7);
    double sum = 0;
    for (std::size_t i = 0; i < 40; ++i) sum += spread[i];
    // The mean of 40 draws may lie between 0.015 and 0.025; single draws may scatter more.
    EXPECT_NEAR(sum / 40, 0.02, 0.005);
    EXPECT_NE(spread[0], spread[1]);
    EXPECT_EQ(spread, revenues(0.4, 7));
    EXPECT_NE(spread, revenues(0.4, 8));
}

// A displayed banner refreshes on the network's timer with an impression each
// time; a hidden one stops refreshing, and a destroyed banner's pending load
// reports nothing.
TEST_F(MediationSimTest, DisplayedBannersRefreshWithAnImpressionEach) {
    SimulatedAdMediationSettings s;
    s.bannerRefreshSeconds = 2;
    s.bannerImpressions = true;
    SimulatedAdMediationSdk sdk(s);
    Record(sdk);
    sdk.Init("key");
    Seconds(1);
    seen_.clear();
    sdk.LoadBanner();
    Seconds(0.6);
    EXPECT_EQ(Seen(), (std::vector<std::string>{"impression", "bannerLoaded"}));
    EXPECT_TRUE(sdk.IsBannerDisplayed());
    Seconds(5.2);  // two refreshes: at 2.5 and 5 s after the first answer
    EXPECT_EQ(sdk.BannerRefreshCount(), 2);
    // The first load and two refreshes, each with an impression and a "bannerLoaded".
    EXPECT_EQ(Seen().size(), 6u);
    sdk.HideBanner();
    // Long enough for two more refreshes if hiding did not stop the timer.
    Seconds(6);
    EXPECT_EQ(sdk.BannerRefreshCount(), 2) << "a hidden banner does not refresh";
    seen_.clear();
    sdk.LoadBanner();
    // Destroyed before any frame runs, so the load is still pending.
    sdk.DestroyBanner();
    Seconds(1);
    EXPECT_TRUE(Seen().empty());
    EXPECT_FALSE(sdk.IsBannerLoaded());
}

TEST_F(MediationSimTest, ForeignThreadKeepsTheOrder) {
    SimulatedAdMediationSettings s;
    s.callbackThread = CallbackThread::Foreign;
    SimulatedAdMediationSdk sdk(s);
    Record(sdk);
    sdk.Init("key");
    for (int i = 0; i < 60; ++i) {
        engine_.Frames(1);
        // Waiting after each frame lets the foreign thread finish the callbacks due in it before
        // the next frame adds more, and leaves nothing in flight when the test compares.
        sdk.Delivery().WaitForForeignThread();
    }
    sdk.LoadInterstitial();
    for (int i = 0; i < 60; ++i) {
        engine_.Frames(1);
        sdk.Delivery().WaitForForeignThread();
    }
    EXPECT_EQ(Seen(), (std::vector<std::string>{"init", "available", "ready"}));
    std::lock_guard lock(m_);
    for (bool main : onMain_) EXPECT_FALSE(main);
}

TEST_F(MediationSimTest, PendingCallbacksDieWithTheSdk) {
    int raised = 0;
    {
        SimulatedAdMediationSdk sdk;
        tokens_.emplace_back(sdk.InitializationCompleted.Subscribe([&] { ++raised; }));
        // The SDK goes out of scope before a single frame has run, while the engine and its clock
        // live on.
        sdk.Init("key");
    }
    Seconds(1);
    EXPECT_EQ(raised, 0);
}

// The engine goes first (the SDK is process-wide): its canceled clock
// delivers none of the pending callbacks.
TEST(MediationSimTeardownTest, AnEngineTornDownDeliversNothing) {
    int raised = 0;
    SimulatedAdMediationSettings s;
    s.bannerRefreshSeconds = 1;
    SimulatedAdMediationSdk sdk(s);
    ScopedSubscription init = sdk.InitializationCompleted.Subscribe([&] { ++raised; });
    ScopedSubscription loaded = sdk.BannerLoaded.Subscribe([&] { ++raised; });
    {
        velmora::testing::EngineHarness engine;
        sdk.Init("key");
        engine.Frames(30);
        // The 30 frames deliver the start, so the count is 1; the banner load that follows is
        // still pending when the engine goes.
        ASSERT_EQ(raised, 1);
        sdk.LoadBanner();
    }
    EXPECT_EQ(raised, 1);
}

// One configured conversion and the callbacks expected for it. A null successText together with
// failure false means that neither callback comes.
struct ConversionCase {
    SimulatedAttributionSettings::Conversion conversion;
    const char* successText;  // nullptr: no success callback
    bool failure;
};

class AttributionSimTest : public ::testing::TestWithParam<ConversionCase> {};

TEST_P(AttributionSimTest, ConversionOutcomes) {
    velmora::testing::EngineHarness engine;
    SimulatedAttributionSettings s;
    s.conversion = GetParam().conversion;
    s.mediaSource = "ads_net";
    s.campaign = "spring";
    SimulatedAttributionSdk sdk(s);
    std::vector<std::string> successes, failures;
    ScopedSubscription a = sdk.ConversionDataSuccess.Subscribe([&](const std::string& t) { successes.push_back(t); });
    ScopedSubscription b = sdk.ConversionDataFail.Subscribe([&](const std::string& t) { failures.push_back(t); });
    sdk.InitSdk("dev", "app", "AppsFlyerProvider");
    sdk.StartSdk();
    // A second start must not raise a second callback: the checks below accept one success or one
    // failure at most.
    sdk.StartSdk();
    engine.Frames(60);
    if (GetParam().successText)
        EXPECT_EQ(successes, (std::vector<std::string>{GetParam().successText}));
    else
        EXPECT_TRUE(successes.empty());
    EXPECT_EQ(failures.size(), GetParam().failure ? 1u : 0u);
}

using C = SimulatedAttributionSettings::Conversion;
// The malformed and the non-text case expect the success callback with the raw text unchanged, so
// making sense of it is left to the receiver. The media source and campaign set in the test show
// up in the non-organic text.
INSTANTIATE_TEST_SUITE_P(
    Conversions, AttributionSimTest,
    ::testing::Values(
        ConversionCase{C::Organic, R"({"af_status":"Organic","is_first_launch":true})", false},
        ConversionCase{
            C::NonOrganic,
            R"({"af_status":"Non-organic","media_source":"ads_net","campaign":"spring","is_first_launch":true})",
            false},
        ConversionCase{C::Malformed, R"({"af_status":"Non-organic","media_source":)", false},
        ConversionCase{C::NonTextStatus, R"({"af_status":3,"media_source":"ads_net"})", false},
        ConversionCase{C::Failure, nullptr, true}, ConversionCase{C::Silence, nullptr, false}));

TEST(AttributionSimRecordsTest, LateDataRevenueAndCalls) {
    velmora::testing::EngineHarness engine;
    SimulatedAttributionSettings s;
    s.conversionDelay = 12;
    SimulatedAttributionSdk sdk(s);
    int successes = 0;
    ScopedSubscription a = sdk.ConversionDataSuccess.Subscribe([&](const std::string&) { ++successes; });
    sdk.InitSdk("dev", "app", "receiver");
    sdk.SetCustomerUserId("customer");
    sdk.SetAdditionalData({{"k", "v"}});
    sdk.StartAdRevenueModule();
    sdk.StartSdk();
    sdk.LogAdRevenue({"net", sdk.MediationNetworkCode(), 0.5, "USD", {{"ad_format", "banner"}}});
    // 600 frames are 10 s, short of the 12 s delay; 180 more make 13 s and pass it.
    engine.Frames(600);
    EXPECT_EQ(successes, 0);
    engine.Frames(180);
    EXPECT_EQ(successes, 1) << "late data still comes";
    EXPECT_EQ(sdk.CustomerUserId(), "customer");
    EXPECT_EQ(sdk.CallbackReceiver(), "receiver");
    EXPECT_TRUE(sdk.IsAdRevenueModuleStarted());
    ASSERT_EQ(sdk.RevenueReports().size(), 1u);
    EXPECT_EQ(sdk.RevenueReports()[0].extra.at("ad_format"), "banner");
    EXPECT_FALSE(sdk.DeviceId().empty());
}

TEST(SocialSimTest, DelayedInitializationAndRecords) {
    velmora::testing::EngineHarness engine;
    SimulatedSocialSdk sdk;
    int completed = 0;
    sdk.Init("fb-app", "en_US", [&] { ++completed; });
    EXPECT_FALSE(sdk.IsInitialized());
    // Logged before the start completes: the event is kept, but marked as not sent while
    // initialized.
    sdk.LogAppEvent("early", {});
    engine.Frames(30);
    EXPECT_TRUE(sdk.IsInitialized());
    EXPECT_EQ(completed, 1);
    sdk.SetDataProcessingOptions({});
    sdk.SetAdvertiserTrackingEnabled(false);
    sdk.LogAppEvent("ad_revenue_0_10_usd", {});
    sdk.LogPurchase(0.1, "USD");
    EXPECT_EQ(sdk.AppId(), "fb-app");
    EXPECT_EQ(sdk.Locale(), "en_US");
    // An empty set of options is still recorded as one call.
    EXPECT_EQ(sdk.DataProcessingOptions().size(), 1u);
    // Compares with an optional holding false, which differs from a setting never made.
    EXPECT_EQ(sdk.AdvertiserTracking(), std::optional<bool>(false));
    ASSERT_EQ(sdk.AppEvents().size(), 2u);
    EXPECT_FALSE(sdk.AppEvents()[0].whileInitialized);
    EXPECT_TRUE(sdk.AppEvents()[1].whileInitialized);
    ASSERT_EQ(sdk.Purchases().size(), 1u);

    // A second SDK that never completes its start: even after 2 s its callback has not run, so the
    // shared count stays at 1.
    SimulatedSocialSettings never;
    never.initCompletes = false;
    SimulatedSocialSdk silent(never);
    silent.Init("fb-app", "en_US", [&] { ++completed; });
    engine.Frames(120);
    EXPECT_FALSE(silent.IsInitialized());
    EXPECT_EQ(completed, 1);
}

TEST(LocalNotificationsSimTest, ChannelsPendingCancelAndClock) {
    using namespace std::chrono;
    // The scheduler brings its own clock, so this test needs no engine and moves time with
    // Advance.
    SimulatedLocalNotificationScheduler scheduler;
    const auto now = scheduler.Now();
    ScheduledNotification n;
    n.channelId = "taptussle_notifications";
    n.title = "Come back";
    n.text = "x";
    n.smallIcon = "icon_0";
    n.largeIcon = "icon_1";
    n.fireTime = now + hours(24);
    // An id of 0 means that nothing was scheduled; the same notification is accepted once its
    // channel is registered.
    EXPECT_EQ(scheduler.SendNotification(n), 0) << "no such channel";
    scheduler.RegisterChannel({"taptussle_notifications", "Tap Tussle", 4, "daily"});
    const int first = scheduler.SendNotification(n);
    n.fireTime = now + hours(48);
    const int second = scheduler.SendNotification(n);
    EXPECT_NE(first, second);
    EXPECT_EQ(scheduler.Pending().size(), 2u);
    // Cancels the one due after 48 hours, so the one due after 24 remains.
    scheduler.CancelNotification(second);
    ASSERT_EQ(scheduler.Pending().size(), 1u);
    EXPECT_EQ(scheduler.Pending()[0].title, "Come back");
    // 25 hours pass the remaining fire time, which moves that notification from pending to
    // delivered.
    scheduler.Advance(hours(25));
    EXPECT_TRUE(scheduler.Pending().empty());
    EXPECT_EQ(scheduler.Delivered().size(), 1u);
}

}  // namespace
