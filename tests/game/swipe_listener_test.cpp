// Swipe input driven by scripted pointer drags on the headless engine, with a
// remote-config service whose table the test hands over.
#include <gtest/gtest.h>

#include <map>
#include <optional>

#include "engine_harness.h"
#include <velmora/registry/core.h>
#include <velmora/registry/core_testing.h>
#include <velmora/registry/core_startup.h>
#include <velmora/game/direction_presets.h>
#include <velmora/game/swipe_listener.h>
#include <velmora/game/swipes_to_vector_events.h>
#include <velmora/game/vector_to_direction.h>
#include <velmora/remote/firebase_remote_config_service.h>
#include <velmora/serialization/json_text.h>

namespace velmora::game {
namespace {

using platform::engine::Vector3;
using remote::RemoteConfigTable;

// A remote-config service with a table the test sets.
class TestRemoteConfig : public registry::CoreService, public virtual remote::IFirebaseRemoteConfigService {
public:
    Event<>& FirebaseRemoteConfigInitializedSuccessful() override { return ready_; }
    Event<const RemoteConfigTable&>& RemoteConfigLoadingSucceeded() override { return loaded_; }
    Event<>& RemoteConfigLoadingFailed() override { return failed_; }
    bool IsRemoteConfigInitialized() const override { return true; }
    // An empty table counts as not loaded, which is the state each test starts in.
    bool IsRemoteConfigLoaded() const override { return !table_.empty(); }
    const RemoteConfigTable& RemoteConfig() const override { return table_; }
    // Counts the request and delivers nothing; a table arrives when the test calls Deliver.
    void FetchRemoteConfig() override { ++fetches; }

    void Deliver(RemoteConfigTable table) {
        // Stored before the event is raised, so that a subscriber reading RemoteConfig() already
        // sees the new table. It is also kept for listeners that start later.
        table_ = std::move(table);
        loaded_.Raise(table_);
    }
    int fetches = 0;

private:
    Event<> ready_;
    Event<const RemoteConfigTable&> loaded_;
    Event<> failed_;
    RemoteConfigTable table_;
};

class SwipeTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The core and the type registry are process-wide, so leftovers from an earlier test are
        // removed first.
        registry::ResetCoreForTests();
        TypeCatalogue c;
        c.AddInterface<remote::IFirebaseRemoteConfigService>(remote::IFirebaseRemoteConfigService::kTypeName)
            .Implements<registry::ICoreService>()
            .ServiceIdentifyingType();
        c.Add<TestRemoteConfig>("Tests.TestRemoteConfig")
            .DerivesFrom<registry::CoreService>()
            .Implements<remote::IFirebaseRemoteConfigService>();
        // The test service is added to the core's own types, and this must be in place before
        // Initialize and the lookup by interface below.
        TypeRegistry::Install(std::make_shared<TypeRegistry>(registry::CoreCatalogue() + c));
        registry::Core::SetConfigProvider([] { return serialization::Json::GetPropertyTreeFromJson("{}"); });
        registry::Core::Initialize();
        // The lookup returns the interface, but the tests need Deliver and fetches. The interface
        // is a virtual base, from which C++ allows no static downcast, hence the dynamic one.
        remote = std::dynamic_pointer_cast<TestRemoteConfig>(
            registry::Core::GetService<remote::IFirebaseRemoteConfigService>());
        ASSERT_TRUE(remote);
        // A fixed seed makes the random attacks below the same in every run.
        h->GetRandom().InitState(7);
    }
    void TearDown() override {
        registry::ResetCoreForTests();
        TypeRegistry::Install(nullptr);
    }

    // A listener on a 1080 x 1920 screen, started by one frame.
    SwipeListener* MakeListener(SwipeDetectionMode mode = SwipeDetectionMode::EightSides, bool continuous = false) {
        auto* object = h->CreateSceneObject("Swipes");
        auto* listener = object->AddComponent<SwipeListener>();
        // The mode and the continuous flag are set before the listener's first frame.
        listener->SetSwipeDetectionMode(mode);
        listener->SetContinuousDetection(continuous);
        subs.push_back(listener->OnSwipe += [this](const std::string& name) { events.push_back(name); });
        subs.push_back(listener->OnSwipeCancelled += [this] { events.push_back("cancel"); });
        // The pointer is up in this first frame, so starting the listener does not begin a drag.
        Frame(false, {540, 960});
        return listener;
    }
    void Frame(bool pressed, Vector3 at) {
        // Input is set before the frame runs, so that very frame sees it. Only x and y are used;
        // the screen has no depth.
        h->GetInput().SetPointer(pressed, {at.x, at.y});
        h.Frames(1);
    }
    // Press at `from`, move to `to` in `steps` frames, release there.
    void Drag(Vector3 from, Vector3 to, int steps = 1) {
        Frame(true, from);
        // Moves in equal parts and lands exactly on `to` when i equals steps. The cast keeps the
        // division from being done in integers, which would give 0 until the last step.
        for (int i = 1; i <= steps; ++i) Frame(true, from + (to - from) * (static_cast<float>(i) / steps));
        // The release is a frame of its own, so a drag takes steps + 2 frames.
        Frame(false, to);
    }

    testing::EngineHarness h;
    std::shared_ptr<TestRemoteConfig> remote;
    std::vector<std::string> events;
    // Declared last and so destroyed first, while the engine and the events vector that the
    // handlers write to still exist.
    std::vector<ScopedSubscription> subs;
};

TEST_F(SwipeTest, ATenthOfTheShorterSideIsTheThreshold) {
    auto* listener = MakeListener();
    // The shorter side is 1080, and a tenth of it is 108. A drag of 107 pixels therefore cancels,
    // and one of exactly 108 counts.
    EXPECT_FLOAT_EQ(listener->MinMoveDistance(), 108.f);
    Drag({500, 900}, {607, 900});
    EXPECT_EQ(events, (std::vector<std::string>{"cancel"}));
    events.clear();
    Drag({500, 900}, {608, 900});
    EXPECT_EQ(events, (std::vector<std::string>{"Right"}));  // and no cancel after the swipe
    listener->SetSensetivity(20);
    // A higher value makes the listener more sensitive: 1080 / 20 = 54 pixels are now enough.
    EXPECT_FLOAT_EQ(listener->MinMoveDistance(), 54.f);
}

TEST_F(SwipeTest, ClassifiesByTheSmallestAngleAndRemapsByControlsType) {
    using T = SwipeControlsType;
    struct Case {
        SwipeDetectionMode mode;
        T type;
        Vector3 drag;
        std::optional<std::string> expected;
    };
    // The angle decides, not the longer axis. For (-100, -90) the drag lies about 42 degrees below
    // left, 3 degrees from the diagonal, so it is DownLeft. The DODGEONLEFT and SIMPLIFIED rows
    // first find the direction and then rename it; in SIMPLIFIED straight up and down give no name
    // at all.
    const Case cases[] = {
        {SwipeDetectionMode::FourSides, T::NORMAL, {100, 100}, "Up"},  // a tie: the first entry wins
        {SwipeDetectionMode::FourSides, T::NORMAL, {100, 99}, "Right"},
        {SwipeDetectionMode::EightSides, T::NORMAL, {-100, -90}, "DownLeft"},
        {SwipeDetectionMode::LeftRight, T::NORMAL, {0, 100}, "Left"},
        {SwipeDetectionMode::HexagonalHorizontal, T::NORMAL, {40, 100}, "UpRight"},
        {SwipeDetectionMode::HexagonalVertical, T::NORMAL, {100, 40}, "UpRight"},
        {SwipeDetectionMode::Custom, T::NORMAL, {0, -100}, "Down"},  // the four-sides list
        {SwipeDetectionMode::EightSides, T::DODGEONLEFT, {-100, 0}, "Down"},
        {SwipeDetectionMode::EightSides, T::DODGEONLEFT, {0, -100}, "DownLeft"},
        {SwipeDetectionMode::EightSides, T::DODGEONLEFT, {0, 100}, "Up"},
        {SwipeDetectionMode::EightSides, T::DODGEONLEFT, {-100, 100}, "UpLeft"},
        {SwipeDetectionMode::EightSides, T::SIMPLIFIED, {0, 100}, std::nullopt},
        {SwipeDetectionMode::EightSides, T::SIMPLIFIED, {0, -100}, std::nullopt},
        {SwipeDetectionMode::EightSides, T::SIMPLIFIED, {-100, 0}, "Down"},
        {SwipeDetectionMode::EightSides, T::SIMPLIFIED, {-100, 100}, "Down"},
        {SwipeDetectionMode::EightSides, T::SIMPLIFIED, {-100, -100}, "Down"},
    };
    for (const Case& c : cases) {
        VectorToDirection classifier(DirectionPresets::GetPresetByMode(c.mode));
        EXPECT_EQ(classifier.GetSwipeId(c.drag, c.type), c.expected)
            << static_cast<int>(c.mode) << " " << static_cast<int>(c.type) << " " << c.drag.ToString();
    }

    // A right swipe in SIMPLIFIED is a random attack, drawn from the engine's shared generator.
    VectorToDirection classifier(DirectionPresets::GetPresetByMode(SwipeDetectionMode::EightSides));
    std::map<std::string, int> seen;
    // Each draw must give a name, since the result is dereferenced without a check.
    for (int i = 0; i < 200; ++i) ++seen[*classifier.GetSwipeId({100, 0}, T::SIMPLIFIED)];
    // Seven of the eight directions can come up. Down is left out, as in SIMPLIFIED it is what the
    // left swipes produce.
    EXPECT_EQ(seen.size(), 7u);
    EXPECT_EQ(seen.count("Down"), 0u);
    // The same seed gives the same attack twice, which holds only if the draw comes from the
    // engine's generator.
    h->GetRandom().InitState(3);
    const auto first = classifier.GetSwipeId({100, 0}, T::SIMPLIFIED);
    h->GetRandom().InitState(3);
    EXPECT_EQ(classifier.GetSwipeId({100, 0}, T::SIMPLIFIED), first);

    // No list, or only zero vectors: no name.
    EXPECT_EQ(VectorToDirection({}).GetSwipeId({1, 0}, T::NORMAL), std::nullopt);
    // A zero vector has no direction to measure an angle to, so such an entry is skipped and not
    // treated as a match.
    EXPECT_EQ(VectorToDirection({{"zero", {0, 0}}}).GetSwipeId({1, 0}, T::NORMAL), std::nullopt);
    // There is no limit on the angle: "a" is 90 degrees away and still wins as the one usable
    // entry.
    EXPECT_EQ(VectorToDirection({{"zero", {0, 0}}, {"a", {0, 1}}}).GetSwipeId({1, 0}, T::NORMAL), "a");
}

TEST_F(SwipeTest, ContinuousDetectionRepeatsAlongOneDrag) {
    MakeListener(SwipeDetectionMode::FourSides, true);
    Drag({0, 900}, {600, 900}, 20);                           // 30 px a frame
    // Three moves make 90 pixels, short of 108, and the fourth makes 120. Measuring then starts
    // again from that point, so a name follows on every fourth of the 20 moves.
    EXPECT_EQ(events, std::vector<std::string>(5, "Right"));  // at 120, 240, 360, 480, 600; no cancel
}

TEST_F(SwipeTest, APressWithoutASwipeCancelsOnRelease) {
    MakeListener();
    Drag({500, 900}, {500, 900});
    EXPECT_EQ(events, (std::vector<std::string>{"cancel"}));
    events.clear();
    // The moves are 100 pixels each, so the second one passes the threshold. Without continuous
    // detection the rest of the drag adds no further name.
    Drag({500, 900}, {500, 1200}, 3);
    EXPECT_EQ(events, (std::vector<std::string>{"Up"}));
}

TEST_F(SwipeTest, TheRemoteControlsTypeAppliesWhenTheTableArrives) {
    auto* listener = MakeListener();
    EXPECT_EQ(remote->fetches, 1);  // not loaded at start: it asked for a fetch
    Drag({500, 900}, {300, 900});
    EXPECT_EQ(events.back(), "Left");

    remote->Deliver({{"CONTROLS_TYPE", "2"}});
    EXPECT_EQ(listener->RemoteControlsType(), SwipeControlsType::SIMPLIFIED);
    events.clear();
    // A drag long enough to be a swipe uses up the press even when its direction has no name,
    // which is why no cancel follows.
    Drag({500, 900}, {500, 1200});  // up: nothing, and no cancel either
    Drag({500, 900}, {300, 900});
    EXPECT_EQ(events, (std::vector<std::string>{"Down"}));

    // Only the first table counts.
    remote->Deliver({{"CONTROLS_TYPE", "1"}});
    // A second table with a different type changes nothing once the first has been applied.
    EXPECT_EQ(listener->RemoteControlsType(), SwipeControlsType::SIMPLIFIED);
}

TEST_F(SwipeTest, ControlsTypeValuesOutsideTheRangeKeepNormal) {
    for (const char* value : {"3", "-1", "x", "", "1.0", "01x"})
        EXPECT_EQ(SwipeListener::ParseControlsType(value), std::nullopt) << value;
    EXPECT_EQ(SwipeListener::ParseControlsType("1"), SwipeControlsType::DODGEONLEFT);
    // Spaces around the number are accepted, while the list above shows that any other extra
    // character is not.
    EXPECT_EQ(SwipeListener::ParseControlsType(" 2 "), SwipeControlsType::SIMPLIFIED);

    // No listener exists yet to hear the event. The table stays in the service, where the listener
    // finds it at start and so asks for no fetch.
    remote->Deliver({{"CONTROLS_TYPE", "7"}});  // loaded before start: read at once
    auto* listener = MakeListener();
    EXPECT_EQ(remote->fetches, 0);
    // 7 is a number but names no controls type, so the listener keeps the one it had.
    EXPECT_EQ(listener->RemoteControlsType(), SwipeControlsType::NORMAL);
}

TEST_F(SwipeTest, AListenerDestroyedBeforeTheTableDropsItsSubscription) {
    auto* listener = MakeListener();
    EXPECT_EQ(remote->RemoteConfigLoadingSucceeded().SubscriberCount(), 1u);
    h->Destroy(&listener->GetSceneObject());
    // The frame lets the destruction take effect before the subscriptions are counted.
    h.Frames(1);
    EXPECT_EQ(remote->RemoteConfigLoadingSucceeded().SubscriberCount(), 0u);
    remote->Deliver({{"CONTROLS_TYPE", "1"}});  // nobody left to call
}

TEST_F(SwipeTest, VectorEventsNameCustomDirections) {
    auto* listener = MakeListener(SwipeDetectionMode::Custom);
    Drag({500, 900}, {800, 900});
    // The drag is long enough to be a swipe, so this too ends without a cancel.
    EXPECT_EQ(events, (std::vector<std::string>{}));  // no list yet: no name, no cancel

    std::vector<Vector3Event> swipes(2);
    swipes[0].Vector = {1, 0.25f};
    swipes[1].Vector = {-1, 0};
    std::vector<Vector3> got;
    // Subscribed before the vector is moved into the component. The event is reached through a
    // pointer, so the subscription still holds after the move.
    ScopedSubscription a = *swipes[0].Event += [&](Vector3 v) { got.push_back(v); };
    // The factor of 10 marks which of the two events was raised.
    ScopedSubscription b = *swipes[1].Event += [&](Vector3 v) { got.push_back(v * 10); };
    auto* vectors = listener->GetSceneObject().AddComponent<SwipesToVectorEvents>(listener, std::move(swipes));
    // Gives the component a frame to start and hand its directions to the listener.
    h.Frames(1);
    Drag({500, 900}, {800, 950});
    Drag({500, 900}, {200, 900});
    ASSERT_EQ(got.size(), 2u);
    // The event carries the configured vector, not the drag itself: (300, 50) was merely closest
    // to (1, 0.25).
    EXPECT_TRUE(got[0] == Vector3(1, 0.25f, 0));
    EXPECT_TRUE(got[1] == Vector3(-10, 0, 0));
    EXPECT_EQ(events, (std::vector<std::string>{"customID_(1, 0.25, 0)", "customID_(-1, 0, 0)"}));

    // Names it does not know are reported; disabled, it stops listening.
    listener->SetDetectionMode({{"stranger", {0, 1}}});
    Drag({500, 900}, {500, 1200});
    EXPECT_FALSE(h->GetConsole().Find("Unrecognized swipe id!").empty());
    // Puts a known name back, so that the silence after the next drag can be due to the disabling
    // alone.
    listener->SetDetectionMode({{SwipesToVectorEvents::IdOf({-1, 0}), {-1, 0}}});
    vectors->SetEnabled(false);
    Drag({500, 900}, {200, 900});
    EXPECT_EQ(got.size(), 2u);
}

TEST_F(SwipeTest, VectorEventsOutliveTheirListener) {
    auto* listener = MakeListener(SwipeDetectionMode::Custom);
    std::vector<Vector3Event> swipes(1);
    swipes[0].Vector = {1, 0};
    // Lives on an object of its own, so destroying the listener's object leaves this component
    // running.
    auto* vectors = h->CreateSceneObject("vectors")->AddComponent<SwipesToVectorEvents>(listener, std::move(swipes));
    h.Frames(1);
    h->Destroy(&listener->GetSceneObject());
    h.Frames(2);  // the listener is freed
    // Disabling, enabling and replacing the listener each deal with a stored listener that no
    // longer exists; the component must get through all three.
    vectors->SetEnabled(false);
    vectors->SetEnabled(true);
    vectors->SetSwipeListener(nullptr);
    EXPECT_TRUE(vectors->IsActiveAndEnabled());
}

}  // namespace
}  // namespace velmora::game
