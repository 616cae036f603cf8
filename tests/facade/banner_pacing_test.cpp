// The banner's house turns, refresh period and full-screen hand-over, and
// the interstitial pacing gate's time windows.
#include <string>
#include <vector>

#include "ads_fixture.h"

namespace velmora::facade::testing {
namespace {

// ---- pacing gate ----------------------------------------------------------

class PacingTest : public FacadeAdsTest {
protected:
    // Starts the registry without the ads: the gate is a set of static functions that need only
    // the clock and the remote values.
    void SetUp() override {
        FacadeAdsTest::SetUp();
        StartRegistry();
    }
    // Moves real time on to `seconds` since start-up.
    void At(double seconds) {
        // Covers the whole distance in a single long frame. The times are absolute, so the steps
        // of a test must ascend; a time already passed stops the helper with a failure.
        const double now = engine_->Time().realTimeSinceStartUp;
        ASSERT_LE(now, seconds);
        engine_.Frames(1, static_cast<float>(seconds - now));
    }
};

// A moment in seconds since start-up and the gate's answer then.
struct GateStep {
    double at;
    bool blocked;
};
// One remote configuration with the moments at which it is asked. Since an allowed step marks a
// show, the later steps are measured from it.
struct GateCase {
    const char* name;
    remote::RemoteConfigTable table;
    std::vector<GateStep> steps;  // each allowed step marks a show
};

class PacingWindows : public PacingTest, public ::testing::WithParamInterface<GateCase> {};

// Asking alone leaves the gate unchanged; only MarkWatched starts a new window. That is why it is
// called after allowed steps only, as a shown ad would do.
TEST_P(PacingWindows, BlocksAndAllows) {
    Remote()->Load(GetParam().table);
    for (const auto& step : GetParam().steps) {
        At(step.at);
        EXPECT_EQ(InterstitialPacing::BlockedByRemoteConfig(), step.blocked) << "at " << step.at;
        if (!step.blocked) InterstitialPacing::MarkWatched();
    }
}

// With 60 s the first window runs from start-up: 30 is blocked, 61 is allowed and marked. At 100
// only 39 s have passed, at 121.5 it is 60.5. The switch is matched exactly: "FALSE" blocks even
// at 500 s, while an absent switch or "true" lets everything pass and leaves the interval unused.
// Review mode blocks if it names the running version, here 1.0.0, whatever the interval says.
INSTANTIATE_TEST_SUITE_P(
    Table, PacingWindows,
    ::testing::Values(
        GateCase{"SixtySecondInterval",
                 {{"INTERSTITIALS_ACTIVE", "TRUE"}, {"INTERSTITIAL_ADS_INTERVAL", "60"}},
                 {{30, true}, {61, false}, {100, true}, {121.5, false}}},
        GateCase{"SwitchedOff", {{"INTERSTITIALS_ACTIVE", "FALSE"}, {"INTERSTITIAL_ADS_INTERVAL", "1"}}, {{500, true}}},
        GateCase{"AbsentSwitchAllows", {{"INTERSTITIAL_ADS_INTERVAL", "60"}}, {{1, false}, {2, false}}},
        GateCase{"LowerCaseSwitchAllows",
                 {{"INTERSTITIALS_ACTIVE", "true"}, {"INTERSTITIAL_ADS_INTERVAL", "60"}},
                 {{1, false}, {2, false}}},
        GateCase{"UnreadableIntervalAllows",
                 {{"INTERSTITIALS_ACTIVE", "TRUE"}, {"INTERSTITIAL_ADS_INTERVAL", "abc"}},
                 {{1, false}, {2, false}}},
        GateCase{"ZeroIntervalAllows",
                 {{"INTERSTITIALS_ACTIVE", "TRUE"}, {"INTERSTITIAL_ADS_INTERVAL", "0"}},
                 {{1, false}, {1.5, false}}},
        GateCase{"ReviewModeOfThisVersionBlocks",
                 {{"REVIEW_MODE", "1.0.0"}, {"INTERSTITIALS_ACTIVE", "TRUE"}, {"INTERSTITIAL_ADS_INTERVAL", "0"}},
                 {{1000, true}}},
        GateCase{"ReviewModeOfAnotherVersionAllows", {{"REVIEW_MODE", "0.9.0"}}, {{1, false}}}),
    [](const auto& info) { return std::string(info.param.name); });

// A rewarded ad can push the next interstitial back, but only if RESET_INTERSTITIAL_INTERVAL asks
// for it. The same call is made without and with that value.
TEST_F(PacingTest, ARewardedRequestPostponesTheNextInterstitialWhenAsked) {
    Remote()->Load({{"INTERSTITIALS_ACTIVE", "TRUE"}, {"INTERSTITIAL_ADS_INTERVAL", "60"}});
    At(70);
    InterstitialPacing::RefreshWatchedTime();  // RESET_INTERSTITIAL_INTERVAL absent: no change
    EXPECT_FALSE(InterstitialPacing::BlockedByRemoteConfig());
    Remote()->Load({{"INTERSTITIALS_ACTIVE", "TRUE"},
                    {"INTERSTITIAL_ADS_INTERVAL", "60"},
                    {"RESET_INTERSTITIAL_INTERVAL", "TRUE"}});
    // Now the window starts again at 70 s. At 129 only 59 s have passed, so the gate blocks; at
    // 131 it is 61 and it opens.
    InterstitialPacing::RefreshWatchedTime();
    At(129);
    EXPECT_TRUE(InterstitialPacing::BlockedByRemoteConfig());
    At(131);
    EXPECT_FALSE(InterstitialPacing::BlockedByRemoteConfig());
    // Written by the blocked request at 129 s, the only one in this test that came too early.
    EXPECT_TRUE(Logged(InterstitialPacing::kTooShortLog));
}

// ---- banner -----------------------------------------------------------------

class BannerTest : public FacadeAdsTest {
protected:
    // The ads are started first, then the house ads are supplied, so every banner test begins with
    // a provider and with house banners to show.
    void SetUp() override {
        FacadeAdsTest::SetUp();
        StartAds();
        FeedHouseAds();
    }
    // "H" when the banner on screen is a house banner, "M" otherwise.
    std::string Kind() { return Banners().FennOnScreen() ? "H" : "M"; }
};

// The turn is counted from zero, and a count that divides by the interval is a house turn: with 3
// these are counts 0, 3 and 6, the first, fourth and seventh banner. The other four go to the
// provider.
TEST_F(BannerTest, EveryThirdBannerIsAHouseBannerStartingWithTheFirst) {
    Remote()->Load({{"FennBannerInterval", "3"}});
    int displays = 0;
    ScopedSubscription s = Orbis::BannerDisplayEvent.Subscribe([&] { ++displays; });
    std::vector<std::string> kinds;
    for (int i = 0; i < 7; ++i) {
        Orbis::ShowBanner();
        // The kind is read after two frames, which gives the house banner time to appear and to
        // report that it is shown.
        engine_.Frames(2);
        kinds.push_back(Kind());
        Orbis::HideBanner();
    }
    EXPECT_EQ(kinds, (std::vector<std::string>{"H", "M", "M", "H", "M", "M", "H"}));
    EXPECT_EQ(Provider()->bannerShows, 4);
    EXPECT_EQ(Banners().Count(), 7);
    EXPECT_EQ(displays, 3);  // each house banner's "shown" reaches the game once
    EXPECT_FALSE(Banners().BannerShouldBeShowed());
}

// A house turn is not handed to the provider when no house ad is available. The turn is used up,
// and the mechanism counts the banner as on screen although neither kind is visible.
TEST_F(BannerTest, AHouseTurnWithoutHouseAdStillCountsAndKeepsTheProviderHidden) {
    // Takes the house ads away again after SetUp supplied them.
    registry::Core::GetService<crosspromo::CrossPromoService>()->Deinitialize();
    Remote()->Load({{"FennBannerInterval", "2"}});
    Orbis::ShowBanner();
    EXPECT_TRUE(Banners().IsBannerOnScreen());
    EXPECT_FALSE(Banners().HasHouseBanner());
    EXPECT_EQ(Provider()->bannerShows, 0);
    EXPECT_EQ(Banners().Count(), 1);
}

// A remote value for the refresh time, the period in seconds it must lead to, and whether it is
// reported as unreadable.
struct RefreshCase {
    const char* name;
    const char* value;
    float expected;
    bool warns;
};

class BannerRefreshPeriod : public BannerTest, public ::testing::WithParamInterface<RefreshCase> {};

// An interval of 1 makes every turn a house turn. The values are loaded after start-up and just
// before the show, so the period has to be read then.
TEST_P(BannerRefreshPeriod, IsReadAtEachShow) {
    Remote()->Load({{"BannerRefreshTime", GetParam().value}, {"FennBannerInterval", "1"}});
    Orbis::ShowBanner();
    EXPECT_FLOAT_EQ(Banners().RefreshTimer(), GetParam().expected);
    EXPECT_EQ(Logged("fenn banner time refresh parse error: "), GetParam().warns);
}

// Periods below one second are raised to one, so "0.5" gives 1. Zero, negative, infinite and
// not-a-number values do parse, so they fall back to 20 s without a warning; only "abc" is logged.
INSTANTIATE_TEST_SUITE_P(
    Table, BannerRefreshPeriod,
    ::testing::Values(RefreshCase{"Empty", "", 20.f, false}, RefreshCase{"Decimal", "2.5", 2.5f, false},
                      RefreshCase{"UnderASecondIsASecond", "0.5", 1.f, false}, RefreshCase{"Zero", "0", 20.f, false},
                      RefreshCase{"Negative", "-4", 20.f, false}, RefreshCase{"Infinite", "inf", 20.f, false},
                      RefreshCase{"NotANumber", "nan", 20.f, false}, RefreshCase{"Unreadable", "abc", 20.f, true}),
    [](const auto& info) { return std::string(info.param.name); });

// Counts are banner turns so far, with the first show as 1.
struct RefreshRun {
    const char* name;
    const char* refresh;
    const char* interval;
    int countAfter4s;
    int countAfter7s;
};

class BannerRefreshRuns : public BannerTest, public ::testing::WithParamInterface<RefreshRun> {};

// 40 frames of 0.1 s make 4 s, and 30 more make 7. The banner must still be on screen after any
// number of refreshes.
TEST_P(BannerRefreshRuns, OnlyWithHouseTurns) {
    Remote()->Load({{"BannerRefreshTime", GetParam().refresh}, {"FennBannerInterval", GetParam().interval}});
    Orbis::ShowBanner();
    engine_.Frames(40, 0.1f);
    EXPECT_EQ(Banners().Count(), GetParam().countAfter4s);
    engine_.Frames(30, 0.1f);
    EXPECT_EQ(Banners().Count(), GetParam().countAfter7s);
    EXPECT_TRUE(Banners().IsBannerOnScreen());
}

// A refresh comes just after its period has passed. With 2 s that is once by 4 s and three times
// by 7 s, so the counts are 2 and 4. "0.5" runs as one second and gives 4 and 7. Without house
// turns, at interval 0 or -1, the count stays at 1: the mechanism does not refresh the provider's
// banners.
INSTANTIATE_TEST_SUITE_P(Table, BannerRefreshRuns,
                         ::testing::Values(RefreshRun{"FiveSeconds", "5", "2", 1, 2},
                                           RefreshRun{"TwoSeconds", "2", "2", 2, 4},
                                           RefreshRun{"HalfASecondRefreshesEverySecond", "0.5", "2", 4, 7},
                                           RefreshRun{"NoHouseBannersNoRefresh", "2", "0", 1, 1},
                                           RefreshRun{"NegativeIntervalNoRefresh", "2", "-1", 1, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

// A refresh takes the next turn exactly as a new show would, so with interval 2 the kinds
// alternate.
TEST_F(BannerTest, RefreshAlternatesHouseAndMediation) {
    Remote()->Load({{"BannerRefreshTime", "2"}, {"FennBannerInterval", "2"}});
    Orbis::ShowBanner();
    std::vector<std::string> kinds{Kind()};
    for (int i = 0; i < 3; ++i) {
        // 21 frames make 2.1 s, a little over the period, so each pass holds one refresh.
        engine_.Frames(21, 0.1f);
        kinds.push_back(Kind());
    }
    EXPECT_EQ(kinds, (std::vector<std::string>{"H", "M", "H", "M"}));
}

// Interval 0 leaves only provider banners, so the provider's counts tell the whole story. The
// banner has to leave for a full-screen ad that really shows, and return by itself when it closes.
TEST_F(BannerTest, AFullScreenAdHidesTheBannerAndItComesBackAfterwards) {
    Remote()->Load({{"FennBannerInterval", "0"}});
    Orbis::ShowBanner();
    ASSERT_TRUE(Banners().IsBannerOnScreen());

    Provider()->interstitialReady = false;
    Orbis::ShowInterstitial("level");  // not ready: the banner is not told
    engine_.Frames(1);
    EXPECT_FALSE(Banners().InterstitialOnScreen());

    Provider()->interstitialReady = true;
    Orbis::ShowBanner();
    Orbis::ShowInterstitial("level");
    EXPECT_TRUE(Banners().InterstitialOnScreen());
    EXPECT_FALSE(Banners().IsBannerOnScreen());
    // Off the screen but still wanted: the game's wish is kept apart from what is visible, and it
    // is what brings the banner back.
    EXPECT_TRUE(Banners().BannerShouldBeShowed());
    const int shows = Provider()->bannerShows;
    Orbis::ShowBanner();  // ignored while the interstitial is on screen
    EXPECT_EQ(Provider()->bannerShows, shows);

    Provider()->EndOfAdEvent.Raise();  // closed
    EXPECT_FALSE(Banners().InterstitialOnScreen());
    EXPECT_TRUE(Banners().IsBannerOnScreen());
    // One show more, although the game asked again during the ad: that request was dropped and not
    // queued.
    EXPECT_EQ(Provider()->bannerShows, shows + 1);
}

// A banner asked for before the provider exists: shown when it arrives only
// if the game still wants it, and then tracked as on screen.
struct LateProviderCase {
    const char* name;
    bool hiddenMeanwhile;
};

class BannerBeforeTheProvider : public BannerTest, public ::testing::WithParamInterface<LateProviderCase> {};

// Builds a second mechanism of its own, because the one behind Orbis already has a provider from
// SetUp.
TEST_P(BannerBeforeTheProvider, FollowsTheGamesWish) {
    const bool hidden = GetParam().hiddenMeanwhile;
    Remote()->Load({{"FennBannerInterval", "0"}});
    auto* mechanism = engine_->CreateSceneObject("LateBannerMechanism")->AddComponent<BannerMechanism>();
    // Without a provider the request cannot be carried out, so it is queued.
    mechanism->ShowBanner();
    ASSERT_TRUE(mechanism->BannerQueued());
    if (hidden) mechanism->HideBanner(true);
    auto* provider = engine_->CreateSceneObject("LateProvider")->AddComponent<TestAdsProvider>();
    mechanism->SetAdsProvider(provider);
    // 1.5 s of frames, so that a queued request is carried out before the checks; the queue must
    // be empty either way.
    engine_.Frames(15, 0.1f);
    EXPECT_FALSE(mechanism->BannerQueued());
    EXPECT_EQ(provider->bannerShows, hidden ? 0 : 1);
    EXPECT_EQ(mechanism->IsBannerOnScreen(), !hidden);
    const int hides = provider->bannerHides;
    // Looks at the tracking from outside: a banner known to be on screen is hidden once, while one
    // that never appeared causes no call to the provider.
    mechanism->FullscreenAdShowed();
    EXPECT_EQ(provider->bannerHides, hides + (hidden ? 0 : 1)) << "a full-screen ad hides the banner on screen";
    // This mechanism was made by the test, so the test removes it before the shared teardown runs.
    engine_->DestroyNow(&mechanism->GetSceneObject());
}

INSTANTIATE_TEST_SUITE_P(Cases, BannerBeforeTheProvider,
                         ::testing::Values(LateProviderCase{"StillWanted", false},
                                           LateProviderCase{"HiddenMeanwhile", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The provider can report its banner as shown after the turn has gone to a house banner. The event
// is raised by hand, and the mechanism must answer by hiding the provider's banner at once.
TEST_F(BannerTest, ALateProviderBannerNeverCoversAHouseBanner) {
    Remote()->Load({{"FennBannerInterval", "1"}});
    Orbis::ShowBanner();
    ASSERT_TRUE(Banners().FennOnScreen());
    const int hides = Provider()->bannerHides;
    Provider()->BannerShowEvent.Raise();
    EXPECT_EQ(Provider()->bannerHides, hides + 1);
}

// Screen time adds up over several shows of the same house banner. Neither stretch here reaches
// the 3 s period alone, but 1 s and 2.5 s together do, and hiding then drops the banner and sets
// its time back to zero.
TEST_F(BannerTest, AHouseBannerIsReplacedOnceItsScreenTimeExceedsTheRefreshPeriod) {
    Remote()->Load({{"FennBannerInterval", "1"}, {"BannerRefreshTime", "3"}});
    Orbis::ShowBanner();
    auto first = Banners().HouseBanner();
    ASSERT_NE(first, nullptr);
    engine_.Frames(10, 0.1f);
    Orbis::HideBanner();
    EXPECT_EQ(Banners().HouseBanner(), first);  // 1 s on screen: kept for the next turn
    Orbis::ShowBanner();
    engine_.Frames(25, 0.1f);
    Orbis::HideBanner();  // 3.5 s in all
    EXPECT_EQ(Banners().HouseBanner(), nullptr);
    EXPECT_FLOAT_EQ(Banners().FennBannerTime(), 0.f);
}

// The registry's teardown leaves no house banner live: the mechanism unloads
// it while the cross-promotion service's controller still routes its events
// (an SDK shutdown delivers them before the registry goes). It used to keep
// the banner, whose events then reached no controller.
TEST_F(BannerTest, TheRegistrysTeardownUnloadsTheHouseBannerFirst) {
    Remote()->Load({{"FennBannerInterval", "1"}});
    Orbis::ShowBanner();
    engine_.Frames(2);
    ASSERT_TRUE(Banners().HasHouseBanner());
    // Turns true only if the unload call is already in the runtime's log when this handler runs.
    // HasHouseBanner() alone, checked after the shutdown, could not tell an early unload from a
    // late one.
    bool unloadedBeforeTheServiceWent = false;
    ScopedSubscription s = registry::Core::WillDeinitialize().Subscribe([&] {
        // Subscribed after the mechanism: runs once it has let go.
        for (const auto& call : runtime_->CallLog())
            if (call.method == "UnloadBanner") unloadedBeforeTheServiceWent = true;
    });
    // Raises WillDeinitialize on the way, which runs the mechanism's handler first and then the
    // one above.
    registry::Core::ShutDown();
    EXPECT_TRUE(unloadedBeforeTheServiceWent);
    EXPECT_FALSE(Banners().HasHouseBanner());
}

}  // namespace
}  // namespace velmora::facade::testing
