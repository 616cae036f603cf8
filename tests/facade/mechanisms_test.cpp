// The interstitial and rewarded mechanisms' choice of source, show after
// show, with house ads from the real cross-promotion service.
#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "ads_fixture.h"
#include <velmora/crosspromo/web_view_ads.h>

namespace velmora::facade::testing {
namespace {

using crosspromo::AdUnit;

// Counts the outcome events of both mechanisms. The two show helpers compare the counters and the
// provider's show counts before and after a call, and from the difference name the source that
// served it.
class MechanismsTest : public FacadeAdsTest {
protected:
    void SetUp() override {
        FacadeAdsTest::SetUp();
        StartAds();
        subs_.emplace_back(Interstitials().InterstitialFailEvent.Subscribe([this] { ++interstitialFails_; }));
        subs_.emplace_back(Rewardeds().VideoFailEvent.Subscribe([this](const std::string&) { ++videoFails_; }));
        subs_.emplace_back(Rewardeds().VideoSuccessEvent.Subscribe([this] { ++videoSuccess_; }));
        subs_.emplace_back(Rewardeds().VideoCanceledEvent.Subscribe([this] { ++videoCancels_; }));
    }
    void TearDown() override {
        // The handlers capture this fixture, so they are dropped before the base fixture is torn
        // down. Left to the member's destructor they would go only after TearDown() had finished.
        subs_.clear();
        FacadeAdsTest::TearDown();
    }

    // One interstitial show: "M" mediation, "H" house (closed again), "F"
    // failure one frame later; "sync-fail" when the failure came inside the call.
    std::string ShowInterstitialOnce() {
        // Both counts are taken before the call, so earlier shows in the same test do not affect
        // the answer.
        const int shows = Provider()->interstitialShows, fails = interstitialFails_;
        Interstitials().ShowInterstitial("level");
        // Has to be asked before any frame runs. After a frame, a failure raised inside the call
        // would look the same as one raised at the end of the frame, and both would read "F".
        if (interstitialFails_ != fails) return "sync-fail";
        if (Provider()->interstitialShows > shows) {
            // Ends the mediation ad at once, so that a table can ask for the next show without one
            // still open.
            Provider()->EndOfAdEvent.Raise();
            return "M";
        }
        if (auto ad = Interstitials().CpAd()) {
            // The house ad needs these frames to come on screen before its close is emitted.
            engine_.Frames(2);
            Emit("WebViewInterstitial", ad, "hidden");
            // Only the same ad still being current counts as not closed. No ad, or a different
            // one, is a proper close.
            return Interstitials().CpAd() == ad ? "H-not-closed" : "H";
        }
        engine_.Frames(1);
        // Exactly one failure is accepted. None, or two for one show, gives "?", which no table
        // expects.
        return interstitialFails_ == fails + 1 ? "F" : "?";
    }
    // The reward text travels with the close event: "true" ends in a success, "false" in a cancel.
    std::string ShowRewardedOnce(const char* reward = "true") {
        const int shows = Provider()->videoShows, fails = videoFails_;
        Rewardeds().ShowRewarded("level");
        if (videoFails_ != fails) return "sync-fail";
        // No outcome is raised for a mediation video, unlike in the interstitial helper, so with
        // this helper success and cancel counts come from house ads.
        if (Provider()->videoShows > shows) return "M";
        if (auto ad = Rewardeds().CpAd()) {
            engine_.Frames(2);
            Emit("WebViewRewarded", ad, "OnAdHidden", reward);
            return "H";
        }
        engine_.Frames(1);
        return videoFails_ == fails + 1 ? "F" : "?";
    }

    // These are never reset. Tests that check absolute values rely on gtest building a new fixture
    // object for each test.
    int interstitialFails_ = 0, videoFails_ = 0, videoSuccess_ = 0, videoCancels_ = 0;
    std::vector<ScopedSubscription> subs_;
};

struct SourceCase {
    // Becomes part of the gtest name, so it must be unique within its table and hold only letters,
    // digits or underscores.
    const char* name;
    // Kept as text because it goes into the remote table unchanged, which lets a row carry an
    // unreadable value such as "abc".
    const char* interval;  // "FennInterstitialInterval" / "FennRewardedInterval"
    bool mediationReady;
    bool houseAds;
    // Off in every row, yet "FallbackOnlyWhenMediationIsNotReady" still expects "H" on its first
    // show. Being off does not keep a house ad from a show; its effect on readiness is tested
    // further down.
    bool possibleFirst;
    // Its length also sets how many shows are made.
    std::vector<std::string> expected;
};

class InterstitialSources : public MechanismsTest, public ::testing::WithParamInterface<SourceCase> {};

TEST_P(InterstitialSources, ShowAfterShow) {
    const auto& c = GetParam();
    if (c.houseAds) FeedHouseAds();
    Provider()->interstitialReady = c.mediationReady;
    Remote()->Load({{"FennInterstitialInterval", c.interval},
                    {"CpInterstitialPossibleFirst", c.possibleFirst ? "TRUE" : "FALSE"}});
    std::vector<std::string> got;
    for (std::size_t i = 0; i < c.expected.size(); ++i) got.push_back(ShowInterstitialOnce());
    // Comparing the whole sequence makes a failure print every show, so a shifted count is easy to
    // see.
    EXPECT_EQ(got, c.expected);
}

// A positive interval n makes every nth show a house turn: with 3, shows 1 and 2 are mediation, 3
// is house, and the count starts again for 4 to 6. A house turn without house ads goes to
// mediation. With 0, house ads only stand in when mediation is not ready; with -1 they are not
// used even then, so the show fails. Unreadable text behaves like 0.
INSTANTIATE_TEST_SUITE_P(
    Table, InterstitialSources,
    ::testing::Values(SourceCase{"EveryThirdIsHouse", "3", true, true, false, {"M", "M", "H", "M", "M", "H"}},
                      SourceCase{"IntervalOneAlwaysHouse", "1", true, true, false, {"H", "H", "H"}},
                      SourceCase{"HouseTurnWithoutHouseAdsFallsToMediation", "2", true, false, false, {"M", "M", "M"}},
                      SourceCase{"FallbackOnlyWhenMediationIsNotReady", "0", false, true, false, {"H", "H"}},
                      SourceCase{"NeverHouseFailsWithoutMediation", "-1", false, true, false, {"F", "F"}},
                      SourceCase{"NoSourceFailsAtTheEndOfTheFrame", "3", false, false, false, {"F", "F"}},
                      SourceCase{"UnparsableIntervalIsFallbackOnly", "abc", true, true, false, {"M", "M", "M"}}),
    [](const auto& info) { return std::string(info.param.name); });

class RewardedSources : public MechanismsTest, public ::testing::WithParamInterface<SourceCase> {};

TEST_P(RewardedSources, ShowAfterShow) {
    const auto& c = GetParam();
    if (c.houseAds) FeedHouseAds();
    Provider()->videoReady = c.mediationReady;
    Remote()->Load(
        {{"FennRewardedInterval", c.interval}, {"CpRewardedPossibleFirst", c.possibleFirst ? "TRUE" : "FALSE"}});
    std::vector<std::string> got;
    for (std::size_t i = 0; i < c.expected.size(); ++i) got.push_back(ShowRewardedOnce());
    EXPECT_EQ(got, c.expected);
}

// The same rules as for interstitials: with 2, shows 2 and 4 are house turns. Both failing rows
// expect "F", so the failure comes a frame later and not inside ShowRewarded().
INSTANTIATE_TEST_SUITE_P(
    Table, RewardedSources,
    ::testing::Values(SourceCase{"EverySecondIsHouse", "2", true, true, false, {"M", "H", "M", "H", "M"}},
                      SourceCase{"ThreeWithoutHouseAds", "3", true, false, false, {"M", "M", "M"}},
                      SourceCase{"FallbackOnly", "0", false, true, false, {"H", "H"}},
                      SourceCase{"NeverHouse", "-1", false, true, false, {"F"}},
                      SourceCase{"NoSource", "2", false, false, false, {"F", "F"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MechanismsTest, HouseRewardedClosedWithoutRewardIsACancel) {
    FeedHouseAds();
    Provider()->videoReady = false;
    // Interval 1 makes each show a house turn, so both calls below close a house ad.
    Remote()->Load({{"FennRewardedInterval", "1"}});
    EXPECT_EQ(ShowRewardedOnce("false"), "H");
    EXPECT_EQ(videoCancels_, 1);
    EXPECT_EQ(videoSuccess_, 0);
    EXPECT_EQ(ShowRewardedOnce("true"), "H");
    EXPECT_EQ(videoSuccess_, 1);
    EXPECT_TRUE(Rewardeds().HasCpRewarded());  // the next house ad is loaded at once
}

TEST_F(MechanismsTest, ReadinessUsesHouseAdsOnlyOnceAllowed) {
    FeedHouseAds();
    Provider()->interstitialReady = false;
    Provider()->videoReady = false;
    Remote()->Load({{"FennInterstitialInterval", "0"}, {"FennRewardedInterval", "0"}});
    // Nothing was shown yet and "possible first" is off: house ads do not count.
    EXPECT_FALSE(Interstitials().IsInterstitialReady("p"));
    // Passing true lets the question consider house ads, but while they are not allowed it must
    // not load one either, which the next check confirms.
    EXPECT_FALSE(Rewardeds().IsRewardedReady("p", true));
    EXPECT_FALSE(Rewardeds().HasCpRewarded());

    // A mediation video opens the house fallback; without withCP nothing is loaded.
    Provider()->videoReady = true;
    Rewardeds().ShowRewarded("p");
    // With mediation off again, a "ready" answer from here on can only come from a house ad.
    Provider()->videoReady = false;
    EXPECT_TRUE(Rewardeds().FirstNonCPFired());
    // The question with false has to come first. The one with true loads a house ad, after which
    // HasCpRewarded() could no longer show that false loads nothing.
    EXPECT_FALSE(Rewardeds().IsRewardedReady("p", false));
    EXPECT_FALSE(Rewardeds().HasCpRewarded());
    EXPECT_TRUE(Rewardeds().IsRewardedReady("p", true));
    EXPECT_TRUE(Rewardeds().HasCpRewarded());

    // No interstitial has been shown in this test and mediation is still not ready, so the switch
    // alone must open the house ads.
    Remote()->Load({{"CpInterstitialPossibleFirst", "TRUE"}});
    EXPECT_TRUE(Interstitials().IsInterstitialReady("p"));
}

TEST_F(MechanismsTest, AHouseInterstitialTakesTheBannerAwayAndBringsItBack) {
    FeedHouseAds();
    Remote()->Load({{"FennInterstitialInterval", "1"}, {"FennBannerInterval", "0"}});
    Orbis::ShowBanner();
    // Without a banner on screen to begin with, the later check that it is gone would prove
    // nothing.
    ASSERT_TRUE(BannerMechanism::BannerOnScreen());
    Interstitials().ShowInterstitial("level");
    auto ad = Interstitials().CpAd();
    ASSERT_NE(ad, nullptr);
    engine_.Frames(2);  // shown
    EXPECT_FALSE(BannerMechanism::BannerOnScreen());
    Emit("WebViewInterstitial", ad, "hidden");
    EXPECT_TRUE(BannerMechanism::BannerOnScreen());
    // No house interstitial is held after the close, whereas the rewarded mechanism has its next
    // one loaded at once.
    EXPECT_FALSE(Interstitials().HasCpInterstitial());
}

// A show asked for from inside the outcome of a house ad (or right after its
// close) gets a fresh house ad, never the closed one.
TEST_F(MechanismsTest, AVideoAskedForInsideTheSuccessHandlerGetsAFreshHouseAd) {
    FeedHouseAds();
    Provider()->videoReady = false;
    Remote()->Load({{"FennRewardedInterval", "1"}});
    std::shared_ptr<crosspromo::IAd> again;
    // Declared after the pointer its handler writes to, so the subscription is destroyed first.
    ScopedSubscription s = Rewardeds().VideoSuccessEvent.Subscribe([&] {
        // The second close raises success too. Without this guard the handler would then ask for a
        // third video and replace the ad under test.
        if (again) return;
        Rewardeds().ShowRewarded("again");
        again = Rewardeds().CpAd();
    });
    // The handler runs inside this call, while the close is being emitted, so the second ad is
    // already set when it returns.
    EXPECT_EQ(ShowRewardedOnce("true"), "H");
    ASSERT_NE(again, nullptr);
    EXPECT_FALSE(std::dynamic_pointer_cast<crosspromo::WebViewAd>(again)->IsDestroyed());
    engine_.Frames(2);
    Emit("WebViewRewarded", again, "OnAdHidden", "true");
    // One success for each close, with no failure from the nested request.
    EXPECT_EQ(videoSuccess_, 2);
    EXPECT_EQ(videoFails_, 0);
    EXPECT_TRUE(Rewardeds().HasCpRewarded());
}

TEST_F(MechanismsTest, AnInterstitialAskedForRightAfterTheCloseGetsAFreshHouseAd) {
    FeedHouseAds();
    Provider()->interstitialReady = false;
    Remote()->Load({{"FennInterstitialInterval", "1"}});
    Interstitials().ShowInterstitial("level");
    auto first = Interstitials().CpAd();
    ASSERT_NE(first, nullptr);
    engine_.Frames(2);
    std::shared_ptr<crosspromo::IAd> second;
    // Listens on the first ad's own close, so the second show is requested while that close is
    // still being handled.
    ScopedSubscription s = first->Hidden().Subscribe([&] {
        Interstitials().ShowInterstitial("again");
        second = Interstitials().CpAd();
    });
    Emit("WebViewInterstitial", first, "hidden");
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    EXPECT_EQ(Interstitials().CpAd(), second) << "the second is on screen until its own close";
    EXPECT_EQ(interstitialFails_, 0);
}

// The player taps the house ad and closes it before the click address
// answers: the click still reaches the game.
struct ClickThenCloseCase {
    const char* name;
    AdUnit unit;
    const char* pluginClass;
    // The close event is named differently for the two plugin classes, so each row carries its
    // own.
    const char* hiddenEvent;
};

class ClickThenClose : public MechanismsTest, public ::testing::WithParamInterface<ClickThenCloseCase> {};

TEST_P(ClickThenClose, TheClickIsStillReported) {
    const auto& c = GetParam();
    // Delays the answer by 300 ms, so that both the click and the close are emitted before it
    // arrives.
    Server().Stall("/click", std::chrono::milliseconds(300));
    auto entry = CrossPromoTest::Entry("a");
    entry.clickUrl = Server().Url("/click");
    Feed(c.unit, {entry, CrossPromoTest::Entry("b")});
    Provider()->interstitialReady = Provider()->videoReady = false;
    // One counter serves both units, so a final value of 1 also means the other unit's event
    // stayed silent.
    int clicks = 0;
    ScopedSubscription s1 = Interstitials().InterstitialClickEvent.Subscribe([&] { ++clicks; });
    ScopedSubscription s2 = Rewardeds().VideoClickEvent.Subscribe([&] { ++clicks; });
    std::shared_ptr<crosspromo::IAd> ad;
    if (c.unit == AdUnit::Interstitial) {
        Remote()->Load({{"FennInterstitialInterval", "1"}});
        Interstitials().ShowInterstitial("level");
        ad = Interstitials().CpAd();
    } else {
        Remote()->Load({{"FennRewardedInterval", "1"}});
        Rewardeds().ShowRewarded("level");
        ad = Rewardeds().CpAd();
    }
    ASSERT_NE(ad, nullptr);
    engine_.Frames(2);
    std::weak_ptr<crosspromo::IAd> weak = ad;
    Emit(c.pluginClass, ad, "click");
    Emit(c.pluginClass, ad, c.hiddenEvent);
    // The test's own reference must go, or the weak pointer could never expire.
    ad.reset();
    EXPECT_EQ(clicks, 0) << "the click address has not answered yet";
    ASSERT_TRUE(WaitFor([&] { return clicks == 1; }));
    // Extra frames give a duplicate report the chance to show up before the count is checked
    // again.
    engine_.Frames(2);
    EXPECT_EQ(clicks, 1);
    EXPECT_TRUE(weak.expired()) << "the ad goes once its click resolved";
}

INSTANTIATE_TEST_SUITE_P(
    Units, ClickThenClose,
    ::testing::Values(ClickThenCloseCase{"Interstitial", AdUnit::Interstitial, "WebViewInterstitial", "hidden"},
                      ClickThenCloseCase{"Rewarded", AdUnit::Rewarded, "WebViewRewarded", "OnAdHidden"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MechanismsTest, CachingReachesTheProviderOnlyWhileItLives) {
    auto* provider = Provider();
    Orbis::StartCachingInterstitial();
    // Proves that the call reaches a living provider. Otherwise the unchanged count at the end
    // would mean nothing.
    ASSERT_EQ(provider->calls.back(), "StartCachingInterstitial");
    auto keep = provider->WeakSelf().lock();  // the component is destroyed, its memory stays
    engine_->DestroyNow(&provider->GetSceneObject());
    const auto calls = provider->calls.size();
    Orbis::StartCachingInterstitial();
    EXPECT_EQ(provider->calls.size(), calls);
}

TEST_F(MechanismsTest, MediationOutcomesReachTheStaticEvents) {
    std::vector<std::string> seen;
    auto a = Orbis::InterstitialDisplayEvent.Subscribe([&] { seen.push_back("i-display"); });
    auto b = Orbis::InterstitialCloseEvent.Subscribe([&] { seen.push_back("i-close"); });
    auto c = Orbis::VideoSuccessEvent.Subscribe([&] { seen.push_back("v-success"); });
    auto d = Orbis::VideoFailEvent.Subscribe([&] { seen.push_back("v-fail"); });
    Provider()->InterstitialDisplayEvent.Raise(std::string("level"));
    Provider()->EndOfAdEvent.Raise();
    Provider()->VideoSuccessEvent.Raise();
    Provider()->VideoFailEvent.Raise(std::string("shop"));
    // Each outcome must arrive exactly once and in the order raised.
    EXPECT_EQ(seen, (std::vector<std::string>{"i-display", "i-close", "v-success", "v-fail"}));
    // The interstitial display reached the analytics tracker (the failure's
    // event waits for the connectivity probe, see the tracker's tests).
    const auto names = Analytics()->Names();
    EXPECT_NE(std::find(names.begin(), names.end(), "ad"), names.end());
    // The handlers capture locals of this test, so they must not stay on the static events after
    // it returns.
    a.Unsubscribe();
    b.Unsubscribe();
    c.Unsubscribe();
    d.Unsubscribe();
}

TEST_F(MechanismsTest, ACallbackFromAnotherThreadIsHandledOnTheMainThread) {
    int closes = 0;
    ScopedSubscription s = Orbis::InterstitialCloseEvent.Subscribe([&] { ++closes; });
    // Joined before the check, so the raise is complete and a count of 0 means that the handler
    // was held back until the next frame.
    std::thread([this] { Provider()->EndOfAdEvent.Raise(); }).join();
    EXPECT_EQ(closes, 0);
    engine_.Frames(1);
    EXPECT_EQ(closes, 1);
}

}  // namespace
}  // namespace velmora::facade::testing
