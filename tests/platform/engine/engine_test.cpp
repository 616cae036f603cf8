/*
 * Checks scene objects, behaviours, routines, clocks, messages and console lines by building small
 * scenes through a harness and stepping frames by hand. Behaviours and coroutines write into logs
 * or counters passed by reference, and the tests compare the exact order or number of entries
 * after each step. The coroutines at the top run on a behaviour that acts as their host. Logs that
 * behaviours still write during teardown are declared before the harness, so they are destroyed
 * after it.
 */
#include <velmora/platform/engine/engine.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine_harness.h"

using namespace velmora;
using namespace velmora::platform::engine;
using velmora::testing::EngineHarness;

namespace {

// Records its life cycle into a shared log.
class Recorder : public Behaviour {
public:
    // The log is held by reference and must outlive the recorder. The tag goes before each event
    // name: with "c." a frame is logged as c.OnFrame, so several recorders can share one log.
    explicit Recorder(std::vector<std::string>& log, std::string tag = "") : log_(log), tag_(std::move(tag)) {}
    std::vector<std::string>& log_;
    std::string tag_;
    void Say(const std::string& s) { log_.push_back(tag_ + s); }

protected:
    void Awake() override { Say("Awake"); }
    void OnEnabled() override { Say("OnEnabled"); }
    void Start() override { Say("Start"); }
    void OnFrame() override { Say("OnFrame"); }
    void OnLateFrame() override { Say("OnLateFrame"); }
    void OnDisabled() override { Say("OnDisabled"); }
    void OnDestroyed() override { Say("OnDestroyed"); }
};

// The part before the first co_await runs inside StartRoutine. The later entries carry the frame
// count, so a wait that resumes a frame late shows up. The coroutine keeps only references to its
// arguments, so both must outlive it.
Routine Waits(std::vector<std::string>& log, Engine& e) {
    log.push_back("first step");
    co_await NextFrame{};
    log.push_back("next frame " + std::to_string(e.Time().frameCount));
    co_await WaitForEndOfFrame{};
    log.push_back("end of frame " + std::to_string(e.Time().frameCount));
}

Routine WaitGame(double seconds, int& resumedAtFrame, Engine& e) {
    co_await WaitForSeconds(seconds);
    resumedAtFrame = static_cast<int>(e.Time().frameCount);
}

Routine WaitReal(double seconds, int& resumedAtFrame, Engine& e) {
    co_await WaitForSecondsRealtime(seconds);
    resumedAtFrame = static_cast<int>(e.Time().frameCount);
}

Routine Child(std::vector<std::string>& log) {
    log.push_back("child 1");
    co_await NextFrame{};
    log.push_back("child 2");
}

Routine Parent(std::vector<std::string>& log) {
    log.push_back("parent 1");
    co_await Child(log);
    log.push_back("parent 2");
}

// Has no end of its own and runs until something outside stops it. The first tick comes at the
// start, before any frame, so n frames give n + 1 ticks.
Routine Forever(int& ticks) {
    for (;;) {
        ++ticks;
        co_await NextFrame{};
    }
}

Routine Throws() {
    co_await NextFrame{};
    throw std::runtime_error("routine failed");
}

// The task is taken by value, so it lives in the coroutine frame for as long as the routine waits
// on it.
Routine AwaitsTask(Task<int> t, int& got) { got = co_await t; }

}  // namespace

// Outside a frame a destroy is flushed at once; the children's destruction
// must not free the parent while it is still being destroyed.
TEST(Engine, DestroyingAParentWithChildrenOutsideAFrame) {
    EngineHarness h;
    auto* parent = h->CreateSceneObject("parent");
    for (const char* name : {"a", "b"}) {
        auto* child = h->CreateSceneObject(name);
        child->GetTransform().SetParent(&parent->GetTransform(), false);
        auto* grandchild = h->CreateSceneObject(std::string(name) + "1");
        grandchild->GetTransform().SetParent(&child->GetTransform(), false);
    }
    auto* other = h->CreateSceneObject("other");
    const std::size_t before = h->ObjectCount();
    h->DestroyNow(parent);
    // Five objects go: the parent, a and b, and their children a1 and b1.
    EXPECT_EQ(h->ObjectCount(), before - 5);
    EXPECT_EQ(h->Find("a"), nullptr);
    EXPECT_EQ(h->Find("other"), other);
}

// A behaviour that destroys another during a pass: the destroyed one is
// not called in that pass, and it is freed only once the pass is over, in a
// frame and outside one (the pause pass), so the pass never reads a freed
// behaviour.
TEST(Engine, ABehaviourDestroyedDuringAPassIsSkippedAndFreedAfterIt) {
    // Destroys each target once: std::exchange clears the pointer before the call, so a later pass
    // does not touch an object that is already gone.
    struct Destroyer : Behaviour {
        SceneObject* inFrame = nullptr;
        SceneObject* onPause = nullptr;
        void OnFrame() override {
            if (inFrame) GetEngine().DestroyNow(std::exchange(inFrame, nullptr));
        }
        void OnPause(bool) override {
            if (onPause) GetEngine().DestroyNow(std::exchange(onPause, nullptr));
        }
    };
    struct Counted : Behaviour {
        int& updates;
        int& pauses;
        Counted(int& u, int& p) : updates(u), pauses(p) {}
        void OnFrame() override { ++updates; }
        void OnPause(bool) override { ++pauses; }
    };
    EngineHarness h;
    // Created first so that its OnFrame and OnPause run before those of the counted behaviours.
    // The counts below depend on that order.
    auto* destroyer = h->CreateSceneObject("destroyer")->AddComponent<Destroyer>();
    int updates = 0, pauses = 0;
    auto* first = h->CreateSceneObject("first");
    first->AddComponent<Counted>(updates, pauses);
    auto* second = h->CreateSceneObject("second");
    second->AddComponent<Counted>(updates, pauses);
    h->Step();
    ASSERT_EQ(updates, 2);
    const std::size_t before = h->ObjectCount();

    // Only second still counts in this step, so updates goes from 2 to 3; a call on first would
    // make it 4.
    destroyer->inFrame = first;
    h->Step();
    EXPECT_EQ(updates, 3) << "the destroyed behaviour was not called after its destruction";
    EXPECT_EQ(h->ObjectCount(), before - 1);

    destroyer->onPause = second;
    h->SetPaused(true);
    EXPECT_EQ(pauses, 0);
    EXPECT_EQ(h->ObjectCount(), before - 2) << "freed once the pause pass was over";
}

TEST(Engine, FrameOrderAndLifeCycle) {
    std::vector<std::string> log;  // outlives the engine, which logs while it tears down
    EngineHarness h;
    SceneObject* go = h->CreateSceneObject("A");
    auto* r = go->AddComponent<Recorder>(log);
    r->StartRoutine(Waits(log, h.Engine()));
    h->Step();
    h->Step();
    h->Destroy(go);
    // Awake and OnEnabled come from AddComponent, before any frame. In frame 1 the NextFrame wait
    // resumes between OnFrame and OnLateFrame, and the end-of-frame wait after OnLateFrame. The
    // last two entries come from Destroy, which needs no further step outside a frame.
    EXPECT_EQ(log, (std::vector<std::string>{"Awake", "OnEnabled", "first step", "Start", "OnFrame", "next frame 1",
                                             "OnLateFrame", "end of frame 1", "OnFrame", "OnLateFrame", "OnDisabled",
                                             "OnDestroyed"}));
}

TEST(Engine, RoutineWaitsFollowGameTimeScaleAndRealTime) {
    struct Case {
        float timeScale;
        double seconds;
        bool realtime;
        int expectedFrame;  // 0 = never within 120 frames
    };
    // 60 frames per second: 1 s of game time at scale 0.5 takes 120 frames.
    const Case cases[] = {{1.f, 1.0, false, 60},
                          {0.5f, 0.5, false, 60},
                          {0.f, 0.1, false, 0},
                          {0.f, 1.0, true, 60},
                          {0.5f, 1.0, true, 60}};
    // A new engine for each row starts the frame count at 0 and keeps one row's time scale out of
    // the next.
    for (const auto& c : cases) {
        EngineHarness h;
        h->SetTimeScale(c.timeScale);
        auto* b = h->CreateSceneObject("host")->AddComponent<Behaviour>();
        int frame = 0;
        // The second row waits 0.5 s of game time at scale 0.5, which is 1 s of real time or 60
        // frames. If the wait never ends, as in game time at scale 0, frame keeps its 0.
        b->StartRoutine(c.realtime ? WaitReal(c.seconds, frame, h.Engine()) : WaitGame(c.seconds, frame, h.Engine()));
        h->RunFrames(120);
        EXPECT_NEAR(frame, c.expectedFrame, 1)
            << "scale " << c.timeScale << " seconds " << c.seconds << (c.realtime ? " realtime" : " game");
    }
}

TEST(Engine, NestedRoutineRunsBeforeParentContinues) {
    std::vector<std::string> log;  // outlives the engine, which logs while it tears down
    EngineHarness h;
    auto* b = h->CreateSceneObject("host")->AddComponent<Behaviour>();
    b->StartRoutine(Parent(log));
    EXPECT_EQ(log, (std::vector<std::string>{"parent 1", "child 1"}));
    h->Step();
    // The child's end resumes the parent within the same step, with no extra frame between them.
    EXPECT_EQ(log, (std::vector<std::string>{"parent 1", "child 1", "child 2", "parent 2"}));
    EXPECT_EQ(h->RunningRoutineCount(), 0u);
}

TEST(Engine, RoutinesStopWithTheirHostObject) {
    struct Case {
        const char* what;
        std::function<void(Engine&, SceneObject*, Behaviour*, RoutineHandle)> stop;
    };
    const Case cases[] = {
        {"destroyed", [](Engine& e, SceneObject* g, Behaviour*, RoutineHandle) { e.Destroy(g); }},
        {"deactivated", [](Engine&, SceneObject* g, Behaviour*, RoutineHandle) { g->SetActive(false); }},
        {"stopped", [](Engine&, SceneObject*, Behaviour* b, RoutineHandle r) { b->StopRoutine(r); }},
        {"scene unloaded", [](Engine& e, SceneObject*, Behaviour*, RoutineHandle) { e.LoadScene("Next"); }},
    };
    for (const auto& c : cases) {
        EngineHarness h;
        SceneObject* go = h->CreateSceneObject("host");
        auto* b = go->AddComponent<Behaviour>();
        int ticks = 0;
        RoutineHandle r = b->StartRoutine(Forever(ticks));
        h->RunFrames(3);
        // One tick at the start and one in each of the 3 frames.
        EXPECT_EQ(ticks, 4) << c.what;
        c.stop(h.Engine(), go, b, r);
        h->RunFrames(3);
        EXPECT_EQ(ticks, 4) << c.what;
        // The host may be destroyed by now, so the handle must stay usable for this query without
        // it. The pointers go and b must not be used after the stop.
        EXPECT_FALSE(h->IsRoutineRunning(r)) << c.what;
    }
}

TEST(Engine, ThrowingRoutineIsLoggedAndFrameGoesOn) {
    std::vector<std::string> log;  // outlives the engine, which logs while it tears down
    EngineHarness h;
    SceneObject* go = h->CreateSceneObject("host");
    go->AddComponent<Recorder>(log)->StartRoutine(Throws());
    h->RunFrames(2);
    EXPECT_EQ(h->GetConsole().Find("routine failed").size(), 1u);
    EXPECT_EQ(h->GetConsole().Find("routine failed")[0].type, LogType::Exception);
    // The late pass ran in the frame of the throw and in the next one, so the exception neither
    // cut the frame short nor kept the host from being called.
    EXPECT_EQ(std::count(log.begin(), log.end(), "OnLateFrame"), 2);
    EXPECT_EQ(h->RunningRoutineCount(), 0u);
}

TEST(Engine, RoutineAwaitsTaskCompletedOnAnotherThread) {
    EngineHarness h;
    TaskCompletionSource<int> src;
    int got = 0;
    h->CreateSceneObject("host")->AddComponent<Behaviour>()->StartRoutine(AwaitsTask(src.GetTask(), got));
    h->RunFrames(2);
    // The join makes sure the result is set before the next step, and orders the two threads so
    // that got can be read without a lock.
    std::thread([&] { src.TrySetResult(5); }).join();
    h->Step();
    EXPECT_EQ(got, 5);
}

TEST(Engine, DelaysCompleteOnTheirClock) {
    EngineHarness h;
    h->SetTimeScale(0.f);
    Task<> real = h->DelayRealtime(0.5);
    Task<> game = h->Delay(0.5);
    // Real time passes 0.45 s, short of the 0.5 s delay, and then 0.55 s, beyond it. Game time
    // stands still at scale 0, so the other delay stays open.
    h->RunFor(0.45);
    EXPECT_FALSE(real.IsCompleted());
    h->RunFor(0.1);
    EXPECT_TRUE(real.IsCompleted());
    EXPECT_FALSE(game.IsCompleted());
}

TEST(Engine, RunOnLoadHooksRunOnceInPhaseOrderBeforeTheFirstFrame) {
    EngineHarness h;
    std::vector<std::string> order;
    // Registered in another order than they must run: ProcessStart comes before BeforeFirstScene,
    // and within a phase the order of registration counts.
    h->RegisterRunOnLoad(RunOnLoadPhase::BeforeFirstScene, "b1", [&] { order.push_back("b1"); });
    h->RegisterRunOnLoad(RunOnLoadPhase::ProcessStart, "s1", [&] { order.push_back("s1"); });
    h->RegisterRunOnLoad(RunOnLoadPhase::BeforeFirstScene, "b2",
                         [&] { order.push_back("b2 frame " + std::to_string(h->Time().frameCount)); });
    h->RunFrames(3);
    // The frames above have started the engine already, so this call must not run the hooks again.
    h->Start();
    EXPECT_EQ(order, (std::vector<std::string>{"s1", "b1", "b2 frame 0"}));
}

TEST(Engine, MessagesFromAnotherThreadReachTheNamedObjectOnTheMainThread) {
    EngineHarness h;
    auto* b = h->CreateSceneObject("Receiver")->AddComponent<Behaviour>();
    std::vector<std::pair<std::string, std::int32_t>> got;
    b->RegisterMessageHandler("OnEvent", [&](const std::string& arg) {
        got.push_back({arg, main_thread::CurrentThreadId()});
    });
    std::thread([&] { h->SendMessage("Receiver", "OnEvent", "hello"); }).join();
    // The sending thread has ended, yet the handler has not run: the message waits for a frame on
    // the main thread.
    EXPECT_TRUE(got.empty());
    h.Frames(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].first, "hello");
    EXPECT_EQ(got[0].second, main_thread::MainId());
    h->SendMessage("Nobody", "OnEvent", "x");
    EXPECT_EQ(h->GetConsole().Find("no active object named 'Nobody'").size(), 1u);
}

// Lines written on another thread while the main thread steps frames carry
// the frame they were written in (the thread-sanitizer run checks the count
// is read safely).
TEST(Engine, ConsoleLinesFromAnotherThreadCarryTheCurrentFrame) {
    EngineHarness h;
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int i = 0; i < 200; ++i) h->GetConsole().Write(LogType::Log, "from the worker");
        done = true;
    });
    while (!done) h.Frames(1);
    writer.join();
    const auto lines = h->GetConsole().Find("from the worker");
    ASSERT_EQ(lines.size(), 200u);
    // How many frames pass while the writer runs is a matter of timing, so frames are compared
    // with each other, not with fixed numbers. With a single writer the lines stay in the order of
    // writing.
    for (std::size_t i = 1; i < lines.size(); ++i) EXPECT_LE(lines[i - 1].frame, lines[i].frame);
    EXPECT_LE(lines.back().frame, h->Time().frameCount);
}

TEST(Engine, InactiveObjectsWakeOnActivationAndParentsGateChildren) {
    std::vector<std::string> log;  // outlives the engine, which logs while it tears down
    EngineHarness h;
    SceneObject* parent = h->CreateSceneObject("parent");
    SceneObject* child = h->CreateSceneObject("child");
    child->GetTransform().SetParent(&parent->GetTransform());
    parent->SetActive(false);
    child->AddComponent<Recorder>(log);
    h->Step();
    EXPECT_TRUE(log.empty());
    parent->SetActive(true);
    h->Step();
    // The single OnFrame shows that the step before the activation did not reach the recorder.
    EXPECT_EQ(log, (std::vector<std::string>{"Awake", "OnEnabled", "Start", "OnFrame", "OnLateFrame"}));
}

// The frame passes keep their list of behaviours between frames: every
// change of the scene in a pass or between frames must still reach them.
TEST(Engine, FramePassesFollowChangesOfTheScene) {
    std::vector<std::string> log;  // outlives the engine, which logs while it tears down
    // Changes the scene from inside the frame pass. Each request is cleared as it is taken, so it
    // acts in one frame only.
    struct Spawner : Behaviour {
        std::vector<std::string>& log;
        SceneObject* hideInPass = nullptr;
        bool spawn = false;
        explicit Spawner(std::vector<std::string>& l) : log(l) {}
        void OnFrame() override {
            if (hideInPass) std::exchange(hideInPass, nullptr)->SetActive(false);
            if (std::exchange(spawn, false))
                GetEngine().CreateSceneObject("spawned")->AddComponent<Recorder>(log, "s.");
        }
    };
    EngineHarness h;
    // Created first, so its OnFrame runs before those of the recorders and can change the scene
    // before their turn.
    auto* spawner = h->CreateSceneObject("spawner")->AddComponent<Spawner>(log);
    SceneObject* parent = h->CreateSceneObject("parent");
    SceneObject* child = h->CreateSceneObject("child");
    child->AddComponent<Recorder>(log, "c.");
    auto* late = child->AddComponent<Recorder>(log, "l.");
    // Disabled before any step, so this recorder has had Awake but not Start, which stays due
    // until it is enabled in the last part.
    late->SetEnabled(false);
    h->Step();
    log.clear();

    spawner->hideInPass = child;  // hidden in the pass, before its turn
    h->Step();
    // The l. recorder was disabled already and logs nothing; c. gets neither OnFrame nor
    // OnLateFrame in this step.
    EXPECT_EQ(log, (std::vector<std::string>{"c.OnDisabled"}));
    log.clear();

    child->SetActive(true);
    child->GetTransform().SetParent(&parent->GetTransform());
    parent->SetActive(false);  // gates the child between frames
    h->Step();
    parent->SetActive(true);
    spawner->spawn = true;  // added in the pass: called from the next frame on
    h->Step();
    // The first three entries come from the changes between frames, and the step with the parent
    // inactive adds none. The s. recorder is awake and enabled within the pass, but its Start
    // waits for the next frame.
    EXPECT_EQ(log, (std::vector<std::string>{"c.OnEnabled", "c.OnDisabled", "c.OnEnabled", "s.Awake", "s.OnEnabled",
                                             "c.OnFrame", "c.OnLateFrame"}));
    log.clear();

    late->SetEnabled(true);  // every other behaviour has started already
    h->Step();
    // Pending Start calls come before the first OnFrame, then both passes go c., l., s. Being
    // disabled and enabled again does not give c. a second Start.
    EXPECT_EQ(log, (std::vector<std::string>{"l.OnEnabled", "l.Start", "s.Start", "c.OnFrame", "l.OnFrame", "s.OnFrame",
                                             "c.OnLateFrame", "l.OnLateFrame", "s.OnLateFrame"}));
}

TEST(Engine, TransformsComposeThroughParents) {
    EngineHarness h;
    Transform& p = h->CreateSceneObject("p")->GetTransform();
    Transform& c = h->CreateSceneObject("c")->GetTransform();
    p.SetPosition({1, 2, 3});
    p.SetRotation(Quaternion::Euler(0, 90, 0));
    c.SetParent(&p, false);
    c.SetLocalPosition({0, 0, 1});
    // A turn of 90 degrees about y takes the local offset (0, 0, 1) to (1, 0, 0), so the world
    // position is (1, 2, 3) + (1, 0, 0) = (2, 2, 3).
    EXPECT_EQ(c.Position(), Vector3(2, 2, 3));
    // With true the world pose is kept on detaching, so position and rotation must read the same
    // as under the parent.
    c.SetParent(nullptr, true);
    EXPECT_EQ(c.Position(), Vector3(2, 2, 3));
    EXPECT_EQ(c.Rotation(), Quaternion::Euler(0, 90, 0));
    const Vector3 e = Quaternion::Euler(30, 45, 60).EulerAngles();
    EXPECT_NEAR(e.x, 30, 1e-3);
    EXPECT_NEAR(e.y, 45, 1e-3);
    EXPECT_NEAR(e.z, 60, 1e-3);
}

TEST(Engine, OpenUrlIsRecorded) {
    EngineHarness h;
    h->OpenURL("market://details?id=x");
    EXPECT_EQ(h->OpenedUrls(), (std::vector<std::string>{"market://details?id=x"}));
}
