// The components the scenes place: daily notifications, the back-button
// flow with its state-machine actions, and the house-video view.
#include <algorithm>
#include <chrono>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "ads_fixture.h"
#include <velmora/crosspromo/embedded_square.h>
#include <velmora/facade/android_flow_control.h>
#include <velmora/facade/android_flow_control_testing.h>
#include <velmora/facade/fenn_video_controller.h>
#include <velmora/facade/mobile_notifications.h>
#include <velmora/facade/platform_no_ops.h>
#include <velmora/facade/vendor_sdks.h>
#include <velmora/facade/vendor_sdks_testing.h>
#include "facade_fixture.h"
#include <velmora/platform/engine/texture.h>
#include <velmora/platform/vendor/simulated_local_notifications.h>
#include <velmora/platform/vendor/state_machine.h>

namespace velmora::facade::testing {
namespace {

using platform::vendor::SimulatedLocalNotificationScheduler;
using platform::vendor::StateMachine;

// ---- daily notifications -------------------------------------------------

class NotificationsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Installed SDKs are process-wide, so they are reset on both sides of a test to keep one
        // test's scheduler away from the next.
        ResetVendorSdksForTests();
        scheduler_ = std::make_shared<SimulatedLocalNotificationScheduler>(now_);
        VendorSdks::Install(std::shared_ptr<platform::vendor::ILocalNotificationScheduler>(scheduler_));
    }
    void TearDown() override {
        // The component sits on a scene object that survives scene changes, so it is destroyed
        // here by hand, while the scheduler is still installed.
        if (auto* live = MobileNotifications::Current()) engine_->DestroyNow(&live->GetSceneObject());
        ResetVendorSdksForTests();
    }
    // Pending notifications of the game's own channel, in the scheduler's order; those of other
    // channels are left out.
    std::vector<platform::vendor::ScheduledNotification> Ours() {
        std::vector<platform::vendor::ScheduledNotification> ours;
        for (auto& n : scheduler_->Pending())
            if (n.channelId == MobileNotifications::kChannelId) ours.push_back(n);
        return ours;
    }

    velmora::testing::EngineHarness engine_;
    // A fixed instant, 24 * 365 * 56 = 490560 hours after the clock's epoch. The scheduler starts
    // from it, so fire times can be compared exactly instead of within a tolerance.
    const SimulatedLocalNotificationScheduler::Clock::time_point now_{std::chrono::hours(24 * 365 * 56)};
    std::shared_ptr<SimulatedLocalNotificationScheduler> scheduler_;
};

// The parameter seeds the engine's random generator, which decides the order of the texts.
class NotificationSeeds : public NotificationsTest, public ::testing::WithParamInterface<int> {};

TEST_P(NotificationSeeds, ThreeDistinctTextsOneTwoAndThreeDaysAhead) {
    // Must come before Instance(), because the texts are already drawn and scheduled when that
    // call returns; no frame is stepped in between.
    engine_->GetRandom().InitState(GetParam());
    auto* notifications = MobileNotifications::Instance();
    ASSERT_NE(notifications, nullptr);
    EXPECT_EQ(notifications->GetSceneObject().Name(), "MobileNotifications");

    const auto channels = scheduler_->Channels();
    ASSERT_EQ(channels.size(), 1u);
    EXPECT_EQ(channels[0].id, "taptussle_notifications");
    EXPECT_EQ(channels[0].name, "Tap Tussle! Channel");
    EXPECT_EQ(channels[0].importance, 4);
    EXPECT_EQ(channels[0].description, "Generic notifications");

    const auto pending = Ours();
    ASSERT_EQ(pending.size(), 3u);
    std::set<std::string> texts;
    for (std::size_t i = 0; i < pending.size(); ++i) {
        // Entry i fires i + 1 days after the start: 24, 48 and 72 hours. The check also relies on
        // Pending() listing them in that order.
        EXPECT_EQ(pending[i].fireTime - now_, std::chrono::hours(24 * static_cast<int>(i + 1)));
        EXPECT_EQ(pending[i].title, "Tap Tussle!");
        EXPECT_EQ(pending[i].smallIcon, "icon_small");
        EXPECT_EQ(pending[i].largeIcon, "icon_large");
        texts.insert(pending[i].text);
    }
    const auto& all = notifications->dailyNotifications;
    // The sets are equal only if each text in the component's list was scheduled, in whatever
    // order.
    EXPECT_EQ(texts, std::set<std::string>(all.begin(), all.end()));

    // The same seed gives the same order.
    std::vector<std::string> first;
    for (const auto& n : pending) first.push_back(n.text);
    engine_->GetRandom().InitState(GetParam());
    // Scheduling again replaces the first batch instead of adding to it; otherwise Ours() would
    // hold six entries and the comparison would fail on length alone.
    notifications->InitializeNotifications();
    std::vector<std::string> again;
    for (const auto& n : Ours()) again.push_back(n.text);
    EXPECT_EQ(again, first);
}

INSTANTIATE_TEST_SUITE_P(Seeds, NotificationSeeds, ::testing::Values(1, 2, 3, 42, 1234567));

TEST_F(NotificationsTest, EachStartReplacesTheChannelsEarlierNotifications) {
    // A notification on a foreign channel shows that the clean-up at start goes by channel and
    // does not cancel the whole pending list.
    scheduler_->RegisterChannel({"other", "Other", 3, "not ours"});
    platform::vendor::ScheduledNotification foreign;
    foreign.channelId = "other";
    foreign.fireTime = now_ + std::chrono::hours(5);
    const int foreignId = scheduler_->SendNotification(foreign);

    auto* notifications = MobileNotifications::Instance();
    const auto firstIds = notifications->ScheduledIds();
    ASSERT_EQ(firstIds.size(), 3u);

    // A later start of the game (a new process keeps the platform's pending list).
    engine_->DestroyNow(&notifications->GetSceneObject());
    // Current() turns null with the object, so the next Instance() builds a new component and runs
    // the scheduling once more.
    EXPECT_EQ(MobileNotifications::Current(), nullptr);
    auto* restarted = MobileNotifications::Instance();
    ASSERT_NE(restarted, nullptr);
    const auto pending = Ours();
    ASSERT_EQ(pending.size(), 3u);
    // The texts may repeat between two starts, so ids are what tells a new notification from a
    // leftover.
    for (const auto& n : pending)
        EXPECT_EQ(std::find(firstIds.begin(), firstIds.end(), n.id), firstIds.end())
            << "an earlier one is still pending";
    const auto all = scheduler_->Pending();
    EXPECT_EQ(std::count_if(all.begin(), all.end(), [&](const auto& n) { return n.id == foreignId; }), 1);
}

TEST_F(NotificationsTest, ASecondInstanceWarnsAndDestroysItsObjectAndTheFirstKeepsItsSchedule) {
    auto* first = MobileNotifications::Instance();
    const auto ids = first->ScheduledIds();
    engine_->LoadScene("Level");
    EXPECT_EQ(MobileNotifications::Current(), first);  // survives scene changes

    auto* object = engine_->CreateSceneObject("Scene notifications");
    // The raw pointer can't be used once the object is gone; the weak one can still be asked
    // whether it expired.
    std::weak_ptr<platform::engine::SceneObject> weak = object->WeakSelf();
    object->AddComponent<MobileNotifications>();
    EXPECT_EQ(engine_->GetConsole().Find("There is already an instance of MobileNotifications.").size(), 1u);
    // The warning is there as soon as AddComponent returns, while the object is looked for after a
    // frame has run.
    engine_.Frames(1);
    EXPECT_TRUE(weak.expired());
    EXPECT_EQ(engine_->Find("Scene notifications"), nullptr);
    EXPECT_EQ(MobileNotifications::Current(), first);
    std::vector<int> pending;
    for (const auto& n : Ours()) pending.push_back(n.id);
    // Equal ids in equal order mean that the second instance neither cancelled nor rescheduled
    // anything.
    EXPECT_EQ(pending, ids);
}

// ---- back-button flow ----------------------------------------------------

class FlowTest : public FacadeTest {
protected:
    void SetUp() override {
        FacadeTest::SetUp();
        // The flow's stack and active flag are static, so they are reset before and after each
        // test; entries left behind would capture locals of a finished test.
        ResetAndroidFlowControlForTests();
        StartCore();
        popup_ = engine_->CreateSceneObject("QuitPopup");
        // Starts hidden, so a later ActiveSelf() of true can be put down to the back key.
        popup_->SetActive(false);
    }
    void TearDown() override {
        ResetAndroidFlowControlForTests();
        FacadeTest::TearDown();
    }
    // One frame with the back key held or not.
    void Frame(bool held) {
        // The key is set before the frame runs. Frame(true) after Frame(false) is thus a press,
        // while a second Frame(true) in a row is merely a hold.
        engine_->GetInput().SetKey(platform::engine::KeyCode::Escape, held);
        engine_.Frames(1);
    }
    platform::engine::SceneObject* popup_ = nullptr;
};

// One key pattern and the entries it should trigger, on a stack where "bottom" was added first and
// "top" second.
struct HoldCase {
    const char* name;
    std::vector<bool> frames;  // the key held in each frame
    // True: an entry leaves the stack when it is triggered, so the next press reaches the one
    // below. False: it stays and answers the next press again.
    bool autoDequeue;
    std::vector<std::string> calls;
};

class BackKey : public FlowTest, public ::testing::WithParamInterface<HoldCase> {};

TEST_P(BackKey, OnePressTriggersOneEntry) {
    const auto& c = GetParam();
    std::vector<std::string> calls;
    AndroidFlowControl::Initialize(popup_);
    AndroidFlowControl::AddToQueue([&] { calls.push_back("bottom"); }, c.autoDequeue);
    AndroidFlowControl::AddToQueue([&] { calls.push_back("top"); }, c.autoDequeue);
    for (bool held : c.frames) Frame(held);
    EXPECT_EQ(calls, c.calls);
}

// In "ReleasedAndPressedAgain" frames 1 and 2 are one press, which runs and removes "top"; frame 3
// releases the key and frame 4 presses it again, reaching "bottom". In "EntryThatStays" the
// presses in frames 1, 3 and 5 all find "top".
INSTANTIATE_TEST_SUITE_P(
    Table, BackKey,
    ::testing::Values(HoldCase{"HeldOverFrames", {true, true, true, true}, true, {"top"}},
                      HoldCase{"ReleasedAndPressedAgain", {true, true, false, true}, true, {"top", "bottom"}},
                      HoldCase{"EntryThatStays", {true, false, true, false, true}, false, {"top", "top", "top"}},
                      HoldCase{"NeverPressed", {false, false}, true, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FlowTest, AnEmptyStackShowsTheQuitPopupAndAGonePopupIsLeftAlone) {
    AndroidFlowControl::Initialize(popup_);
    AndroidFlowControl::Initialize(popup_);  // subscribes once
    int calls = 0;
    AndroidFlowControl::AddToQueue([&] { ++calls; }, true);
    // Had the second Initialize subscribed again, this one press would be handled twice: first the
    // entry, then the popup because the stack had become empty. One call and a hidden popup rule
    // that out.
    Frame(true);
    Frame(false);
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(popup_->ActiveSelf());
    // The entry removed itself at the first press, so this press finds an empty stack and
    // activates the popup instead.
    Frame(true);
    EXPECT_TRUE(popup_->ActiveSelf());
    EXPECT_EQ(calls, 1);

    // The flow was given this popup and is not told that it goes away; the next press has to
    // notice that by itself.
    engine_->DestroyNow(popup_);
    Frame(false);
    Frame(true);  // nothing to show, nothing breaks
    EXPECT_EQ(AndroidFlowControl::QueueSize(), 0u);
}

TEST_F(FlowTest, AnEntryWhoseTargetIsGoneIsDropped) {
    AndroidFlowControl::Initialize(popup_);
    auto* keep = engine_->CreateSceneObject("Keep")->AddComponent<StateMachine>();
    auto* gone = engine_->CreateSceneObject("Gone")->AddComponent<StateMachine>();
    std::vector<std::string> calls;
    // This form ties the entry to a component. Once that component is destroyed the entry no
    // longer counts and can't be triggered, so its callback does not run against a dead target.
    AndroidFlowControl::AddToQueue(
        *keep, [&] { calls.push_back("keep"); }, false);
    AndroidFlowControl::AddToQueue(
        *gone, [&] { calls.push_back("gone"); }, false);
    engine_->DestroyNow(&gone->GetSceneObject());
    // Two entries were added, but the one on the destroyed target is already left out of the size.
    EXPECT_EQ(AndroidFlowControl::QueueSize(), 1u);
    Frame(true);
    EXPECT_EQ(calls, (std::vector<std::string>{"keep"}));
    // Removing pops the live entry, not the dead one above it.
    AndroidFlowControl::RemoveFromQueue();
    EXPECT_EQ(AndroidFlowControl::QueueSize(), 0u);
}

TEST_F(FlowTest, RemovingFromAnEmptyStackLogsAnErrorAndAnInactiveFlowIgnoresTheKey) {
    // Called before any Initialize: an empty stack is answered with a log line, not an exception.
    AndroidFlowControl::RemoveFromQueue();
    EXPECT_EQ(engine_->GetConsole().Find("Tried to pop from flow control empty stack.").size(), 1u);

    AndroidFlowControl::Initialize(popup_);
    int calls = 0;
    AndroidFlowControl::AddToQueue([&] { ++calls; }, false);
    AndroidFlowControl::SetActive(false);
    Frame(true);
    EXPECT_EQ(calls, 0);
    AndroidFlowControl::SetActive(true);
    // The key is still held from the frame in which the flow was inactive. Without this release
    // the next frame would be a hold, not a press.
    Frame(false);
    Frame(true);
    EXPECT_EQ(calls, 1);
}

TEST_F(FlowTest, TheActionsDriveAStateMachine) {
    auto* fsm = engine_->CreateSceneObject("Game")->AddComponent<StateMachine>();
    // The machine runs Init, Menu, Closing: Init hands the popup to the flow and moves on when
    // finished, Menu registers a back entry, and Closing unregisters one.
    auto& init = fsm->AddState("Init");
    init.AddAction<AndroidFlowInitialize>().quitWindow = platform::vendor::ObjectVariable(
        platform::vendor::ObjectRef(popup_));
    init.AddTransition(StateMachine::kFinishedEvent, "Menu");
    auto& menu = fsm->AddState("Menu");
    auto& registration = menu.AddAction<AndroidFlowRegister>();
    // The key press sends this event to the state machine, so the text must equal that of the
    // transition out of Menu below.
    registration.backButtonEvent = "back";
    registration.autoDequeue = platform::vendor::BoolVariable(true);
    menu.AddTransition("back", "Closing");
    auto& closing = fsm->AddState("Closing");
    closing.AddAction<AndroidFlowUnregister>();
    fsm->SetStartState("Init");
    // Two frames are enough for Init to finish and for Menu to put its entry on the stack.
    engine_.Frames(2);
    ASSERT_EQ(fsm->ActiveStateName(), "Menu");
    EXPECT_TRUE(AndroidFlowControl::IsActive());
    EXPECT_EQ(AndroidFlowControl::QueueSize(), 1u);

    // The first frame is the press; the second gives the machine time to run Closing. As the key
    // stays down, the second one is no new press.
    Frame(true);
    Frame(true);
    EXPECT_EQ(fsm->ActiveStateName(), "Closing");
    // The entry dequeued itself; the unregister found the stack empty.
    EXPECT_EQ(AndroidFlowControl::QueueSize(), 0u);
    EXPECT_EQ(engine_->GetConsole().Find("Tried to pop from flow control empty stack.").size(), 1u);
}

// ---- house video ---------------------------------------------------------

class HouseVideoTest : public FacadeAdsTest {
protected:
    void SetUp() override {
        FacadeAdsTest::SetUp();
        StartRegistry();
        host_ = engine_->CreateSceneObject("square host");
    }
    void TearDown() override {
        // A view that is still alive goes before the base fixture takes the cross-promotion
        // service down. Tests that destroy the view themselves set view_ to null.
        if (view_ && !view_->IsDestroyed()) engine_->DestroyNow(&view_->GetSceneObject());
        FacadeAdsTest::TearDown();
    }
    void FeedSquares() {
        Feed(crosspromo::AdUnit::EmbeddedSquare,
             {CrossPromoTest::Entry("square-a", false), CrossPromoTest::Entry("square-b", false)});
    }
    // Creates the view, which is still fully transparent, and gives it its texture and host before
    // any frame runs, since the first frame may already show a square.
    FennVideoController& View() {
        auto* object = engine_->CreateSceneObject("FennVideo");
        view_ = object->AddComponent<FennVideoController>();
        view_->SetRenderTexture(&texture_);
        view_->SetHost(host_);
        EXPECT_EQ(view_->Opacity(), 0.f);
        return *view_;
    }
    // Steps of 0.05 s, that is 20 frames to the second of game time: GameSeconds(2.1) runs 42
    // frames.
    void GameSeconds(double seconds) { engine_.Frames(static_cast<int>(seconds * 20 + 0.5), 0.05f); }

    platform::engine::RenderTexture texture_{64, 64};
    platform::engine::SceneObject* host_ = nullptr;
    FennVideoController* view_ = nullptr;
};

// A set of remote values and whether the view may show a square under them. The text "<version>"
// is replaced by the running app's version in the test, as it isn't known when the table is built.
struct GateCase {
    const char* name;
    remote::RemoteConfigTable table;
    bool shown;
};

class HouseVideoGates : public HouseVideoTest, public ::testing::WithParamInterface<GateCase> {};

TEST_P(HouseVideoGates, ReviewModeAndTheSwitchKeepTheSquareAway) {
    const auto& c = GetParam();
    auto table = c.table;
    for (auto& [key, value] : table)
        if (value == "<version>") value = engine_->App().version;
    // An empty table is not loaded at all, so that case covers a start without remote values.
    if (!table.empty()) Remote()->Load(table);
    FeedSquares();
    auto& view = View();
    engine_.Frames(1);
    EXPECT_EQ(view.CurrentAd() != nullptr, c.shown);
    EXPECT_EQ(view.Opacity(), c.shown ? 1.f : 0.f);
    // Five seconds cover two poll intervals, so a square shown late would be noticed. IsWaiting()
    // stays false as well: a closed gate does not start the poll.
    GameSeconds(5);
    EXPECT_EQ(view.CurrentAd() != nullptr, c.shown);
    EXPECT_FALSE(view.IsWaiting());
}

// REVIEW_MODE hides the square only when it equals the running version. CP_ACTIVE hides it for the
// exact text "FALSE"; the last row shows that "false" in lower case does not switch it off.
INSTANTIATE_TEST_SUITE_P(
    Table, HouseVideoGates,
    ::testing::Values(GateCase{"NoRemoteValues", {}, true},
                      GateCase{"ReviewModeIsTheRunningVersion", {{"REVIEW_MODE", "<version>"}}, false},
                      GateCase{"ReviewModeIsAnotherVersion", {{"REVIEW_MODE", "0.0.1"}}, true},
                      GateCase{"SwitchedOff", {{"CP_ACTIVE", "FALSE"}}, false},
                      GateCase{"SwitchedOn", {{"CP_ACTIVE", "TRUE"}}, true},
                      GateCase{"SwitchLowerCase", {{"CP_ACTIVE", "false"}}, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(HouseVideoTest, WithoutASquareItPollsEveryTwoSecondsOfGameTime) {
    auto& view = View();
    engine_.Frames(1);
    // With no square to show, the first frame leaves the view waiting instead of giving up.
    EXPECT_TRUE(view.IsWaiting());
    EXPECT_EQ(view.CurrentAd(), nullptr);
    GameSeconds(0.5);
    FeedSquares();
    GameSeconds(1.0);  // 1.5 s: the next test is at 2 s
    EXPECT_EQ(view.CurrentAd(), nullptr);
    // Takes the clock to 2.5 s, past the test at 2 s, which finds the square that was fed at 0.5
    // s.
    GameSeconds(1.0);
    ASSERT_NE(view.CurrentAd(), nullptr);
    EXPECT_FALSE(view.IsWaiting());
    EXPECT_EQ(view.Opacity(), 1.f);

    // A second show while one is up does nothing.
    auto shown = view.CurrentAd();
    view.ShowAd();
    EXPECT_EQ(view.CurrentAd(), shown);
    EXPECT_FALSE(view.IsWaiting());

    // Hidden, the square goes away; the view stays opaque until the next show.
    view.HideAd();
    engine_.Frames(1);
    EXPECT_EQ(view.CurrentAd(), nullptr);
    EXPECT_EQ(view.Opacity(), 1.f);
}

TEST_F(HouseVideoTest, GameTimeDrivesThePoll) {
    auto& view = View();
    engine_.Frames(1);
    FeedSquares();
    // With a time scale of 0 the next 100 frames bring no game time. The square is available
    // throughout, so only the halted poll keeps it from showing.
    engine_->SetTimeScale(0);
    GameSeconds(5);
    EXPECT_EQ(view.CurrentAd(), nullptr);
    engine_->SetTimeScale(1);
    // Slightly more than one interval, so that the result does not hang on the exact frame at
    // which 2 s is reached.
    GameSeconds(2.1);
    EXPECT_NE(view.CurrentAd(), nullptr);
}

TEST_F(HouseVideoTest, TheViewsDestructionStopsThePollAndHidesItsSquare) {
    auto& view = View();
    engine_.Frames(1);
    ASSERT_TRUE(view.IsWaiting());
    // Counted while the poll runs, so a lower number after the destruction shows that its routine
    // ended with the view.
    const auto routines = engine_->RunningRoutineCount();
    engine_->DestroyNow(&view.GetSceneObject());
    view_ = nullptr;
    EXPECT_LT(engine_->RunningRoutineCount(), routines);
    FeedSquares();
    GameSeconds(5);
    // The square is still on offer after two intervals: no leftover poll has taken it.
    EXPECT_TRUE(service_->IsAdAvailable(crosspromo::AdUnit::EmbeddedSquare));

    auto& second = View();
    engine_.Frames(1);
    // Fetched before the view goes, to ask the square itself afterwards whether it was destroyed
    // along with it.
    auto square = second.CurrentAd();
    ASSERT_NE(square, nullptr);
    engine_->DestroyNow(&second.GetSceneObject());
    view_ = nullptr;
    EXPECT_TRUE(square->IsDestroyed());
}

TEST(PlatformNoOps, DoNothing) {
    StoreNativeView::ShowAppInStore("com.other.game");
    StoreNativeView::ShowAppInStore("com.other.game", true);
    IOSReviewController::RequestReview();
    bool called = false;
    // The callback is the one effect that can be observed here; for the calls above it is enough
    // that they return.
    GAMopubIntegration::ListenForImpressions([&](const std::string&) { called = true; });
    EXPECT_FALSE(called);
}

}  // namespace
}  // namespace velmora::facade::testing
