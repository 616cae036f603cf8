// The state-machine actions: the show actions on a real state machine, the
// remote-value reading rules, the soft-currency buckets and the send limit.
#include <any>
#include <string>
#include <vector>

#include "ads_fixture.h"
#include <velmora/facade/orbis_actions.h>
#include <velmora/platform/vendor/state_machine.h>

namespace velmora::facade::testing {
namespace {

using platform::vendor::AnyVariable;
using platform::vendor::BoolVariable;
using platform::vendor::FloatVariable;
using platform::vendor::IntVariable;
using platform::vendor::ObjectVariable;
using platform::vendor::StateMachine;
using platform::vendor::StringVariable;

// Builds a small machine: Menu leads to Show or Video, whose actions request an ad and send an
// event for its outcome. Each outcome has its own end state, so a test reads the result from the
// active state's name, and "back" returns to Menu for another round.
class ActionsTest : public FacadeAdsTest {
protected:
    void SetUp() override {
        FacadeAdsTest::SetUp();
        StartAds();
        auto* object = engine_->CreateSceneObject("Game");
        fsm_ = object->AddComponent<StateMachine>();
        fsm_->AddState("Menu").AddTransition("show", "Show");
        fsm_->FindState("Menu")->AddTransition("video", "Video");
        // This reference is used again after more states are added, so AddState() must leave
        // existing states where they are.
        auto& show = fsm_->AddState("Show");
        show.AddTransition("closed", "Closed");
        show.AddTransition("failed", "Failed");
        // A way out without any outcome, for the test that leaves while an ad is pending.
        show.AddTransition("abort", "Menu");
        auto& video = fsm_->AddState("Video");
        video.AddTransition("won", "Won");
        video.AddTransition("skipped", "Skipped");
        video.AddTransition("failed", "Failed");
        video.AddTransition("abort", "Menu");
        for (const char* end : {"Closed", "Failed", "Won", "Skipped"})
            fsm_->AddState(end).AddTransition("back", "Menu");
        interstitial_ = &show.AddAction<OrbisShowInterstitial>();
        interstitial_->placement = StringVariable("level_end");
        interstitial_->successEvent = "closed";
        interstitial_->failedEvent = "failed";
        video_ = &video.AddAction<OrbisShowAd>();
        // Names the remote value that can switch the rewarded show off.
        video_->remoteKeyName = AdRemoteKey::VIDEO_SKIP_ACTIVE;
        video_->successEvent = "won";
        video_->skippedEvent = "skipped";
        video_->failedEvent = "failed";
        // One frame starts the machine. If it is not in Menu afterwards, the fatal check keeps
        // gtest from running the test body.
        engine_.Frames(1);
        ASSERT_EQ(fsm_->ActiveStateName(), "Menu");
        Analytics()->events.clear();  // the start-up's own events ("no_tablet") are not looked at here
    }
    StateMachine* fsm_ = nullptr;
    OrbisShowInterstitial* interstitial_ = nullptr;
    OrbisShowAd* video_ = nullptr;
};

TEST_F(ActionsTest, InterstitialShowWaitsForTheOutcome) {
    fsm_->SendEvent("show");
    EXPECT_EQ(fsm_->ActiveStateName(), "Show");
    EXPECT_EQ(Provider()->calls.back(), "ShowAdWithLocation:level_end");
    // Checked before the ad ends: the pacing time is set by the request, not by the close.
    EXPECT_GT(InterstitialPacing::WatchedTime(), 0.f);
    Provider()->EndOfAdEvent.Raise();
    EXPECT_EQ(fsm_->ActiveStateName(), "Closed");
    EXPECT_TRUE(Logged("Interstitial Ad show call"));
}

TEST_F(ActionsTest, NotReadyNeverCallsTheFacadeAndLeavesThePacingAlone) {
    Provider()->interstitialReady = false;
    fsm_->SendEvent("show");
    EXPECT_EQ(fsm_->ActiveStateName(), "Failed");
    EXPECT_EQ(Provider()->interstitialShows, 0);
    // Zero is the value before any request, so a refused show must not count as a watched ad.
    EXPECT_EQ(InterstitialPacing::WatchedTime(), 0.f);
    EXPECT_TRUE(Logged("Interstitial Ad not ready- Orbis.IsInterstitialReady returned false"));
}

TEST_F(ActionsTest, LeavingTheStateDropsTheOutcomeHandlers) {
    // Counts are compared with a starting value, since other handlers may already be on these
    // static events.
    const auto closeHandlers = Orbis::InterstitialCloseEvent.SubscriberCount();
    fsm_->SendEvent("show");
    EXPECT_EQ(Orbis::InterstitialCloseEvent.SubscriberCount(), closeHandlers + 1);
    fsm_->SendEvent("abort");
    EXPECT_EQ(fsm_->ActiveStateName(), "Menu");
    // This count is what shows that the handler is gone. Menu has no "closed" transition, so the
    // active state alone could not tell.
    EXPECT_EQ(Orbis::InterstitialCloseEvent.SubscriberCount(), closeHandlers);
    Provider()->EndOfAdEvent.Raise();  // a late close sends nothing
    EXPECT_EQ(fsm_->ActiveStateName(), "Menu");

    const auto videoHandlers = Orbis::VideoSuccessEvent.SubscriberCount();
    fsm_->SendEvent("video");
    EXPECT_EQ(Orbis::VideoSuccessEvent.SubscriberCount(), videoHandlers + 1);
    fsm_->SendEvent("abort");
    EXPECT_EQ(Orbis::VideoSuccessEvent.SubscriberCount(), videoHandlers);
    // Compared with the starting count of the success event, so the check also relies on both
    // events having equally many handlers at the start.
    EXPECT_EQ(Orbis::VideoCancelEvent.SubscriberCount(), videoHandlers);
}

TEST_F(ActionsTest, RewardedOutcomesPickTheirEvents) {
    fsm_->SendEvent("video");
    // The fixture sets no placement on the rewarded action, and the request goes out with
    // "DEFAULT".
    EXPECT_EQ(Provider()->calls.back(), "ShowVideo:DEFAULT");
    Provider()->VideoCanceledEvent.Raise();
    EXPECT_EQ(fsm_->ActiveStateName(), "Skipped");
    fsm_->SendEvent("back");
    fsm_->SendEvent("video");
    Provider()->VideoSuccessEvent.Raise();
    EXPECT_EQ(fsm_->ActiveStateName(), "Won");
}

TEST_F(ActionsTest, TheRewardedSwitchBlocksOnlyOnUpperCaseFalse) {
    Remote()->Load({{"VIDEO_SKIP_ACTIVE", "FALSE"}});
    fsm_->SendEvent("video");
    EXPECT_EQ(fsm_->ActiveStateName(), "Failed");
    // A blocked show takes the failed path without reaching the provider at all.
    EXPECT_EQ(Provider()->videoShows, 0);
    fsm_->SendEvent("back");
    // The comparison is case-sensitive: the lower-case text does not block, so the video is
    // requested and the machine waits in Video.
    Remote()->Load({{"VIDEO_SKIP_ACTIVE", "false"}});
    fsm_->SendEvent("video");
    EXPECT_EQ(fsm_->ActiveStateName(), "Video");
    EXPECT_EQ(Provider()->videoShows, 1);
}

TEST_F(ActionsTest, ARewardedRequestResetsTheInterstitialIntervalWhenAsked) {
    Remote()->Load({{"RESET_INTERSTITIAL_INTERVAL", "TRUE"}});
    engine_.Frames(1, 5.f);
    fsm_->SendEvent("video");
    // The rewarded request alone moves the interstitial pacing time to the engine's current time,
    // although no interstitial was shown. Without the reset it would still be 0.
    EXPECT_FLOAT_EQ(InterstitialPacing::WatchedTime(), static_cast<float>(engine_->Time().realTimeSinceStartUp));
}

TEST_F(ActionsTest, InitializeSubscribesOnceAndSharesItsLogHandler) {
    auto& state = fsm_->AddState("Init");
    fsm_->FindState("Menu")->AddTransition("init", "Init");
    // The action finishes at once and sends the machine back to Menu, so "init" can be sent again
    // straight away.
    state.AddTransition("FINISHED", "Menu");
    auto& first = state.AddAction<OrbisInitialize>();
    auto& second = state.AddAction<OrbisInitialize>();
    // Taken after the actions are added but before they first run, so the differences below come
    // from running them.
    const auto registryHandlers = registry::Core::InitializationSucceeded().SubscriberCount();
    const auto logHandlers = engine_->GetConsole().LogMessageReceived.SubscriberCount();
    fsm_->SendEvent("init");
    fsm_->SendEvent("init");
    fsm_->SendEvent("init");
    EXPECT_EQ(fsm_->ActiveStateName(), "Menu");
    // Two actions entered three times make six runs, but each action subscribes only on its first,
    // hence 2.
    EXPECT_EQ(registry::Core::InitializationSucceeded().SubscriberCount(), registryHandlers + 2);
    // The log handler is shared by all the actions. With one for each, every exception would be
    // reported twice.
    EXPECT_EQ(engine_->GetConsole().LogMessageReceived.SubscriberCount(), logHandlers + 1);
    EXPECT_EQ(first.FirebaseCrashlyticsService, Crashlytics());
    EXPECT_NE(second.FirebaseCrashlyticsService, nullptr);

    engine_->GetConsole().Write(platform::engine::LogType::Exception, "boom", nullptr);
    EXPECT_FALSE(Crashlytics()->messages.empty());

    // The first scene goes with its actions; exceptions still reach the crash
    // reports while the facade lives, and no longer after.
    engine_->DestroyNow(&fsm_->GetSceneObject());
    // The machine went with its scene object, so the pointer is cleared to keep it from being used
    // again.
    fsm_ = nullptr;
    const auto reported = Crashlytics()->messages.size();
    engine_->GetConsole().Write(platform::engine::LogType::Exception, "later", nullptr);
    // Exactly one more report: the handler outlives the actions that installed it and still runs
    // once per exception.
    EXPECT_EQ(Crashlytics()->messages.size(), reported + 1);
    engine_->DestroyNow(&Orbis::Current()->GetSceneObject());
    // The handler is tied to the facade's life, so destroying the facade's object brings the count
    // back to where it started.
    EXPECT_EQ(engine_->GetConsole().LogMessageReceived.SubscriberCount(), logHandlers);
}

// ---- remote values ------------------------------------------------------

struct RemoteCase {
    const char* name;
    const char* value;  // nullptr: absent
    AnyVariable defaultValue;
    // Starts with a value different from the default in most rows, so the result shows whether the
    // value was read, replaced by the default or left alone.
    AnyVariable store;
    std::string expected;  // the stored variable's text afterwards
    // Part of the message is enough, as in "is not a number".
    const char* log;
};

class RemoteValues : public ActionsTest, public ::testing::WithParamInterface<RemoteCase> {};

TEST_P(RemoteValues, AreReadByTheVariableType) {
    const auto& c = GetParam();
    // The other key keeps the table filled, so the missing-key row tests a loaded configuration
    // that lacks just this key.
    remote::RemoteConfigTable table{{"other", "1"}};
    // A null leaves the key out, while an empty string is stored as a present but empty value.
    // Both must end in the default.
    if (c.value) table["KEY"] = c.value;
    Remote()->Load(table);
    auto& state = fsm_->AddState("Read");
    auto& action = state.AddAction<OrbisGetFromRemote>();
    action.keyName = StringVariable("KEY");
    action.defaultValue = c.defaultValue;
    action.storeVariable = c.store;
    fsm_->FindState("Menu")->AddTransition("read", "Read");
    fsm_->SendEvent("read");
    // Reading takes no frame: the action is already finished when SendEvent() returns.
    EXPECT_TRUE(action.Finished());
    EXPECT_EQ(action.storeVariable.ToString(), c.expected);
    EXPECT_TRUE(Logged(c.log)) << c.log;
}

// An unreadable number leaves the variable alone: "x" with default 1 and stored 7 stays 7. A
// missing or empty value, or a bool that is neither TRUE nor FALSE, gives the default instead, so
// "yes" becomes True. "1e39" is a valid number but exceeds the largest float, about 3.4e38, and is
// refused like "nan". When the two variables differ in type, nothing is stored.
INSTANTIATE_TEST_SUITE_P(
    Table, RemoteValues,
    ::testing::Values(
        RemoteCase{"Float", "2.5", FloatVariable(1.f), FloatVariable(0.f), "2.5", "successfully retrieved as float"},
        RemoteCase{"FloatUnreadableKeepsTheVariable", "x", FloatVariable(1.f), FloatVariable(7.f), "7",
                   "Remote config parse to float error for key [KEY]:"},
        RemoteCase{"FloatNotANumberKeepsTheVariable", "nan", FloatVariable(1.f), FloatVariable(7.f), "7",
                   "is not a number"},
        RemoteCase{"FloatInfinityKeepsTheVariable", "-inf", FloatVariable(1.f), FloatVariable(7.f), "7",
                   "is not a number"},
        RemoteCase{"FloatBeyondAFloatKeepsTheVariable", "1e39", FloatVariable(1.f), FloatVariable(7.f), "7",
                   "is not a number"},
        RemoteCase{"Int", "42", IntVariable(1), IntVariable(0), "42",
                   "Remote config value [42] for key [KEY] successfully retrieved as int"},
        RemoteCase{"IntUnreadableKeepsTheVariable", "4.5", IntVariable(1), IntVariable(9), "9",
                   "Remote config parse to int error for key [KEY]:"},
        RemoteCase{"BoolTitleCase", "True", BoolVariable(false), BoolVariable(false), "True",
                   "successfully retrieved as bool"},
        RemoteCase{"BoolYesGivesTheDefault", "yes", BoolVariable(true), BoolVariable(false), "True",
                   "Remote config expected bool value for key [KEY] is neither FALSE nor TRUE, using default"},
        RemoteCase{"String", " as is ", StringVariable("d"), StringVariable(""), " as is ",
                   "Remote config value string [ as is ] for key [KEY] successfully retrieved"},
        RemoteCase{"MissingGivesTheDefault", nullptr, IntVariable(5), IntVariable(0), "5",
                   "Remote config value empty for key [KEY], using default"},
        RemoteCase{"EmptyGivesTheDefault", "", StringVariable("d"), StringVariable("x"), "d",
                   "Remote config value empty for key [KEY], using default"},
        RemoteCase{"MixedTypesStoreNothing", "3", FloatVariable(1.f), IntVariable(8), "8",
                   "Ambiguous types for defaultValue and storeVariable fields."},
        RemoteCase{"UnsupportedTypeStoresTheDefault", "3", ObjectVariable(), ObjectVariable(), "null",
                   "Unsupported variable type, should be Int, Float, Bool or String."}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- analytics events ---------------------------------------------------

TEST(SoftCurrency, Buckets) {
    // Upper bounds are inclusive: 1000 is still "1k" and 1001 is already "2.5k". Zero has a bucket
    // of its own, a negative amount falls into "1k", and everything above 50000 shares "100k",
    // however large.
    const std::vector<std::pair<std::int64_t, std::string>> cases = {
        {0, "0k"},      {1, "1k"},      {1000, "1k"},   {1001, "2.5k"},  {2500, "2.5k"}, {2501, "5k"},
        {5000, "5k"},   {5001, "7.5k"}, {7500, "7.5k"}, {7501, "10k"},   {10000, "10k"}, {10001, "20k"},
        {20000, "20k"}, {20001, "50k"}, {50000, "50k"}, {50001, "100k"}, {-5, "1k"},     {1000000, "100k"}};
    for (const auto& [amount, bucket] : cases) EXPECT_EQ(SoftCurrencyBucket(amount), bucket) << amount;
}

struct SendCase {
    const char* name;
    // 0 means no limit.
    std::int32_t limit;
    // The running number of this send, kept by the state machine. The event goes out while it is
    // not above the limit, so 3 of 3 is sent and 4 of 3 is not.
    int variable;
    bool sent;
};

class SendLimit : public ActionsTest, public ::testing::WithParamInterface<SendCase> {};

TEST_P(SendLimit, StopsOnceTheVariablePassesTheLimit) {
    auto& state = fsm_->AddState("Send");
    auto& action = state.AddAction<OrbisSendEvent>();
    action.eventName = StringVariable("spend_softcurrency");
    action.limitSendCount = GetParam().limit;
    action.limitSendVariableToCheck = IntVariable(GetParam().variable);
    // Name and value are paired by position, and a pair is sent only if both are filled. The third
    // has no name, the fourth an empty value and the fifth neither, so two parameters remain.
    action.paramName = {"amount", "where", "", "empty", ""};
    // For this soft-currency event the amount is sent as its bucket: 2501 lies just above 2500 and
    // becomes "5k".
    action.paramValue = {IntVariable(2501), StringVariable("shop"), StringVariable("x"), StringVariable(""),
                         AnyVariable()};
    fsm_->FindState("Menu")->AddTransition("send", "Send");
    fsm_->SendEvent("send");
    const auto& events = Analytics()->events;
    // The exact count works because SetUp() cleared the events logged at start-up.
    ASSERT_EQ(events.size(), GetParam().sent ? 1u : 0u);
    // A blocked send leaves no event to look into.
    if (!GetParam().sent) return;
    EXPECT_EQ(events[0].name, "spend_softcurrency");
    ASSERT_EQ(events[0].parameters.size(), 2u);
    // The cast throws unless the value is held as a std::string, so this checks its type as well
    // as its text.
    EXPECT_EQ(std::any_cast<std::string>(events[0].parameters.at("amount")), "5k");
    EXPECT_EQ(std::any_cast<std::string>(events[0].parameters.at("where")), "shop");
}

// The rows sit on both sides of the limit: 3 passes, 4 does not. A variable of 0 is sent, and a
// limit of 0 lets even 9 through.
INSTANTIATE_TEST_SUITE_P(Table, SendLimit,
                         ::testing::Values(SendCase{"FirstOfThree", 3, 1, true}, SendCase{"ThirdOfThree", 3, 3, true},
                                           SendCase{"FourthOfThree", 3, 4, false},
                                           SendCase{"ZeroVariableNeverBlocks", 3, 0, true},
                                           SendCase{"NoLimit", 0, 9, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ActionsTest, AnEventWithoutParametersGoesOutBare) {
    auto& state = fsm_->AddState("Send");
    auto& action = state.AddAction<OrbisSendEvent>();
    action.eventName = StringVariable("level_won");
    // Written by index without resizing, so a new action must already have at least one value
    // slot.
    action.paramValue[0] = IntVariable(3);  // no name: left out
    fsm_->FindState("Menu")->AddTransition("send", "Send");
    fsm_->SendEvent("send");
    ASSERT_EQ(Analytics()->events.size(), 1u);
    EXPECT_TRUE(Analytics()->events[0].parameters.empty());
}

}  // namespace
}  // namespace velmora::facade::testing
