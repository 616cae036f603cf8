/*
 * Tests the engine host service, which offers frame and application events, routines and delayed
 * calls, on a headless engine. EngineHostTest starts a Core with just the core types and keeps its
 * host; the tests then drive frames, pauses or scene loads through engine_ and check what
 * subscribers and callbacks recorded. The construction test builds the service without starting a
 * Core. StartupTest leaves Core unstarted, so its tests can see whether the registered hooks start
 * it.
 */
#include <gtest/gtest.h>

#include <velmora/foundation/application.h>
#include <velmora/foundation/thread_utility.h>
#include <velmora/registry/engine_host_behaviour.h>
#include <velmora/registry/engine_host_service.h>
#include "registry_fixture.h"
#include <velmora/support/main_thread_testing.h>

namespace velmora::testing {
namespace {

using foundation::ThreadUtility;
using registry::Core;
using registry::EngineHostService;
using registry::IEngineHostService;

class EngineHostTest : public RegistryTest {
protected:
    void SetUp() override {
        RegistryTest::SetUp();
        Install(TypeCatalogue{});
        // Start gives nullopt while initialization is unfinished, so comparing with true demands
        // that it succeeds before the call returns.
        ASSERT_EQ(Start(), true);
        host_ = Core::EngineHost();
        ASSERT_NE(host_, nullptr);
    }
    // Shared ownership keeps the service object usable after Core::Deinitialize, which the last
    // test of this fixture relies on.
    std::shared_ptr<IEngineHostService> host_;
};

TEST_F(EngineHostTest, HostObjectIsPersistentAndNamedAfterService) {
    auto* object = engine_->Find(EngineHostService::HostObjectName);
    ASSERT_NE(object, nullptr);
    EXPECT_NE(object->GetComponent<registry::EngineHostBehaviour>(), nullptr);
    engine_->LoadScene("Next");
    EXPECT_NE(engine_->Find(EngineHostService::HostObjectName), nullptr);
}

TEST(EngineHostConstruction, EmptiesQueueOnceAtCreation) {
    EngineHarness engine;
    ThreadUtility::SetMainThreadId();
    int ran = 0;
    // Queued before the service exists. No frame is run, so the count of 1 below comes from the
    // constructor.
    ThreadUtility::AddAwaitingCallback([&] { ++ran; });
    EngineHostService service;
    EXPECT_EQ(ran, 1);
}

TEST_F(EngineHostTest, EachFrameRaisesFrameUpdatedThenEmptiesQueue) {
    std::vector<std::string> order;
    host_->FrameUpdated().Subscribe([&] {
        order.push_back("frame");
        ThreadUtility::AddAwaitingCallback([&] { order.push_back("queued"); });
    });
    // Shows where the queue is emptied: a callback queued during FrameUpdated runs in the same
    // frame, before LateFrameUpdated.
    host_->LateFrameUpdated().Subscribe([&] { order.push_back("late"); });
    engine_->Step();  // no harness dispatch: the host empties the queue itself
    EXPECT_EQ(order, (std::vector<std::string>{"frame", "queued", "late"}));
}

TEST_F(EngineHostTest, ForwardsApplicationEvents) {
    std::vector<std::string> seen;
    host_->ApplicationPause().Subscribe([&](bool p) { seen.push_back(p ? "pause" : "resume"); });
    host_->ApplicationFocus().Subscribe([&](bool f) { seen.push_back(f ? "focus" : "blur"); });
    host_->ApplicationQuit().Subscribe([&] { seen.push_back("quit"); });
    host_->Disable().Subscribe([&] { seen.push_back("disable"); });
    engine_->SetPaused(true);
    engine_->SetFocus(false);
    engine_->Quit();
    ASSERT_GE(seen.size(), 3u);
    // Just the first three entries are compared, so a disable event after quit is allowed but not
    // required.
    EXPECT_EQ(std::vector<std::string>(seen.begin(), seen.begin() + 3),
              (std::vector<std::string>{"pause", "blur", "quit"}));
}

// Takes steps by reference, so the counter must outlive the routine. The count is 1 once started,
// 2 after one frame and 3 after two.
Routine TwoFrames(int& steps) {
    ++steps;
    co_await NextFrame{};
    ++steps;
    co_await NextFrame{};
    ++steps;
}

TEST_F(EngineHostTest, RoutineWithCallbackRunsToEndThenCalls) {
    int steps = 0, called = 0;
    auto handle = host_->StartRoutine(TwoFrames(steps), [&] { ++called; });
    EXPECT_NE(handle, 0u);
    EXPECT_EQ(steps, 1);
    engine_.Frames(3);
    EXPECT_EQ(steps, 3);
    EXPECT_EQ(called, 1);
}

TEST_F(EngineHostTest, StoppedRoutineNeverCallsBack) {
    int steps = 0, called = 0;
    auto handle = host_->StartRoutine(TwoFrames(steps), [&] { ++called; });
    host_->StopRoutine(handle);
    engine_.Frames(3);
    EXPECT_EQ(steps, 1);
    EXPECT_EQ(called, 0);
    int plain = 0;
    auto h2 = host_->StartRoutine(TwoFrames(plain));
    engine_.Frames(1);
    host_->StopRoutine(h2);
    engine_.Frames(3);
    // One step ran at the start and one in the single frame; stopping then keeps the third from
    // running.
    EXPECT_EQ(plain, 2);
}

TEST_F(EngineHostTest, InvokeAfterFollowsScaledAndRealTime) {
    engine_->SetTimeScale(0.5f);
    std::vector<std::string> fired;
    // At half speed this needs 2 s of real time, or 120 frames at 60 a second; the realtime call
    // below needs 60.
    host_->InvokeAfter(1.0, [&] { fired.push_back("game"); });
    host_->InvokeAfterRealtime(1.0, [&] { fired.push_back("real"); });
    // Would be due after 0.2 s of real time, 12 frames, well inside the first run of 66, so its
    // absence from the list shows that cancelling worked.
    auto cancelled = host_->InvokeAfter(0.1, [&] { fired.push_back("cancelled"); });
    host_->CancelInvokeAfter(cancelled);
    engine_.Frames(66);  // 1.1 s real, 0.55 s game
    EXPECT_EQ(fired, (std::vector<std::string>{"real"}));
    engine_.Frames(60);  // 2.1 s real, 1.05 s game
    EXPECT_EQ(fired, (std::vector<std::string>{"real", "game"}));
    auto* service = dynamic_cast<EngineHostService*>(host_.get());
    EXPECT_EQ(service->PendingInvokeCount(), 0u);
    host_->CancelInvokeAfter(cancelled);  // already gone: nothing happens
}

TEST_F(EngineHostTest, DeinitializeStopsEverythingAndDestroysHost) {
    int fired = 0, steps = 0;
    host_->InvokeAfter(0.5, [&] { ++fired; });
    host_->StartRoutine(TwoFrames(steps), [&] { ++fired; });
    Core::Deinitialize();
    // 60 frames are 1 s, past both the 0.5 s delay and the two frames the routine needs, so a
    // count of zero means both were dropped.
    engine_.Frames(60);
    EXPECT_EQ(fired, 0);
    EXPECT_EQ(steps, 1);
    EXPECT_EQ(engine_->Find(EngineHostService::HostObjectName), nullptr);
    // With no host object, starting does nothing.
    auto* service = dynamic_cast<EngineHostService*>(host_.get());
    EXPECT_EQ(service->StartRoutine(TwoFrames(steps)), 0u);
    EXPECT_FALSE(service->InvokeAfter(0.1, [&] { ++fired; }));
    EXPECT_EQ(service->PendingInvokeCount(), 0u);
}

class StartupTest : public RegistryTest {};

struct Marker : Recorded<Marker> {
    static constexpr const char* kName = "Marker";
};

TEST_F(StartupTest, RunOnLoadHooksPrepareAndStartTheRegistry) {
    TypeCatalogue c;
    c.Add<Marker>("Test.Marker").Implements<registry::ICoreService>();
    main_thread::ResetForTests();
    registry::RegisterCoreStartup(engine_.Engine(), c, [] { return std::make_shared<serialization::PropertyTree>(); });
    // Registering alone starts nothing; the hooks run in engine Start.
    EXPECT_FALSE(Core::IsInitialized());
    engine_->Start();
    EXPECT_TRUE(ThreadUtility::IsMainThread());
    EXPECT_EQ(foundation::Application::PersistentDataPath(), engine_->App().persistentDataPath);
    EXPECT_TRUE(Core::IsInitialized());
    EXPECT_EQ(Trace(), (std::vector<std::string>{"init Marker"}));
    EXPECT_NE(Core::EngineHost(), nullptr);
}

TEST_F(StartupTest, AutomaticStartCanBeTurnedOff) {
    registry::RegisterCoreStartup(engine_.Engine(), TypeCatalogue{}, [] {
        return serialization::Json::GetPropertyTreeFromJson(
            R"({"servicesFacade":{"initializeCoreAutomatically":false}})");
    });
    engine_->Start();
    EXPECT_FALSE(Core::IsInitialized());
    EXPECT_FALSE(Core::IsInitializing());
    Core::Initialize();
    EXPECT_TRUE(Core::IsInitialized());
}

}  // namespace
}  // namespace velmora::testing
