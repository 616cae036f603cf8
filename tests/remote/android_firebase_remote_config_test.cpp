// The remote-config bridge against the simulated Android bridge class, which
// fetches its table from a loopback server.
#include <gtest/gtest.h>

#include <thread>

#include <velmora/remote/android_firebase_remote_config.h>
#include "remote_fixture.h"

using namespace velmora;
using namespace velmora::remote;
using platform::android_sim::Delivery;
using platform::android_sim::JavaCall;
using platform::android_sim::SimulatedAndroidRuntime;

namespace {

constexpr const char* kBridge = "com.velmora.firebase.remoteconfig.FirebaseRemoteConfigWrapper";
// The name under which the call log records calls into the listener. It appears both as the
// argument of setListener and as the class of the callbacks that come back through it.
constexpr const char* kProxy = "proxy:com.velmora.firebase.remoteconfig.FirebaseRemoteConfigListener";

// The fixture counts ready and failed events and keeps one copy of the table per successful load.
// The bridge is declared before the subscriptions, so these are destroyed first, while the bridge
// and the members their handlers write to still exist.
struct RemoteConfigBridgeTest : velmora::testing::RemoteTest {
    std::shared_ptr<AndroidFirebaseRemoteConfig> config = std::make_shared<AndroidFirebaseRemoteConfig>();
    int ready = 0, failed = 0;
    std::vector<RemoteConfigTable> loaded;
    ScopedSubscription s1 = config->FirebaseRemoteConfigInitializedSuccessful() += [this] { ++ready; };
    ScopedSubscription s2 = config->RemoteConfigLoadingSucceeded() += [this](const RemoteConfigTable& t) {
        // Stores a copy, because the bridge refills its own table in place on the next fetch and
        // would change what earlier entries show.
        loaded.push_back(t);
    };
    ScopedSubscription s3 = config->RemoteConfigLoadingFailed() += [this] { ++failed; };

    void InitializeAndWait() {
        config->Initialize();
        ASSERT_TRUE(FramesUntil([&] { return config->IsRemoteConfigInitialized(); }));
    }
    void FetchAndWait() {
        // The sum of successes and failures grows with either outcome, so the wait ends for both
        // and the test checks afterwards which one it was. An answer still outstanding from an
        // earlier fetch would end the wait too, so such fetches must be waited for first.
        const std::size_t before = loaded.size() + failed;
        config->FetchRemoteConfig();
        ASSERT_TRUE(FramesUntil([&] { return loaded.size() + failed > before; }));
    }
    // The calls of the bridge's classes (and its listener), in order.
    std::vector<JavaCall> BridgeCalls() {
        // Leaves out the Bundle and analytics calls that share the same log, so a test can compare
        // the complete remaining sequence, listener callbacks included.
        std::vector<JavaCall> calls;
        for (const auto& c : runtime_->CallLog())
            if (c.className != "android.os.Bundle" && c.className.find("Analytics") == std::string::npos)
                calls.push_back(c);
        return calls;
    }
};

TEST_F(RemoteConfigBridgeTest, MakesExactlyTheBridgeCallsAndCopiesTheTable) {
    SetTable({{"CP_ACTIVE", "TRUE"}, {"CONTROLS_TYPE", "2"}});
    InitializeAndWait();
    FetchAndWait();

    const std::string entry = "com.velmora.firebase.remoteconfig.ConfigEntry";
    // After getConfigEntries the list is asked for its size once, and each entry then costs three
    // calls: get, key, value. Two entries make 1 + 2 * 3 = 7 calls, with the indexes 0 and 1. The
    // whole list is compared, so an extra, lost or reordered call fails the test.
    const std::vector<JavaCall> expected{
        {kBridge, "getInstance", ""},
        {kBridge, "setListener", kProxy},
        {kBridge, "initialize", "3600L"},
        {kProxy, "InitializeSucceeded", ""},
        {kBridge, "fetch", ""},
        {kProxy, "FetchSucceeded", ""},
        {kBridge, "getConfigEntries", ""},
        {"java.util.ArrayList", "size", ""},
        {"java.util.ArrayList", "get", "0"},
        {entry, "get:key", ""},
        {entry, "get:value", ""},
        {"java.util.ArrayList", "get", "1"},
        {entry, "get:key", ""},
        {entry, "get:value", ""},
    };
    EXPECT_EQ(BridgeCalls(), expected);
    EXPECT_EQ(config->RemoteConfig(), (RemoteConfigTable{{"CP_ACTIVE", "TRUE"}, {"CONTROLS_TYPE", "2"}}));
    EXPECT_TRUE(config->IsRemoteConfigLoaded());
    EXPECT_EQ(ready, 1);
    ASSERT_EQ(loaded.size(), 1u);
    // Every handle the bridge was given is released again, but the bridge object it keeps.
    EXPECT_EQ(runtime_->OpenHandleCount(), 1u);
    for (const char* step :
         {"AndroidFirebaseRemoteConfig OnFirebaseRemoteConfigInitializedSuccessful.",
          "AndroidFirebaseRemoteConfig FetchRemoteConfig.", "AndroidFirebaseRemoteConfig OnFetchSucceeded.",
          "AndroidFirebaseRemoteConfig GetRemoteConfigData.",
          "AndroidFirebaseRemoteConfig OnFirebaseRemoteConfigFetchedSuccessful."})
        EXPECT_TRUE(Logged(step)) << step;
}

TEST_F(RemoteConfigBridgeTest, CallbacksFromTheAndroidThreadAreHandledOnTheMainThread) {
    SetTable({{"k", "v"}});
    // Gets one flag per event, in order: first the ready event, then the loaded table. Two true
    // values at the end show that each event fired once and on the main thread.
    std::vector<bool> onMain;
    ScopedSubscription a = config->FirebaseRemoteConfigInitializedSuccessful() += [&] {
        onMain.push_back(main_thread::IsMainThread());
    };
    ScopedSubscription b = config->RemoteConfigLoadingSucceeded() += [&](const RemoteConfigTable&) {
        onMain.push_back(main_thread::IsMainThread());
    };
    // The ready answer arrives on the background thread before the main
    // thread looks at the flag: it waits in the queue, so looking and then
    // subscribing (one step on the main thread) cannot miss the event.
    config->Initialize();
    // Step drives the engine and the wait lets the background thread finish, but neither empties
    // the main-thread queue. The ready flag therefore stays false until Dispatch runs below.
    for (int i = 0; i < 3; ++i) {
        h_->Step(1.f / 60.f);
        runtime_->WaitForBackgroundThread();
    }
    ASSERT_FALSE(config->IsRemoteConfigInitialized());
    int lateSubscriber = 0;
    // Subscribed after the answer was queued but before it is dispatched, so this handler must
    // still see the event once.
    ScopedSubscription late = config->FirebaseRemoteConfigInitializedSuccessful() += [&] { ++lateSubscriber; };
    main_thread::Queue().Dispatch();
    EXPECT_TRUE(config->IsRemoteConfigInitialized());
    EXPECT_EQ(lateSubscriber, 1);

    config->FetchRemoteConfig();
    runtime_->WaitForBackgroundThread();
    EXPECT_TRUE(loaded.empty());  // delivered, but waiting for the main thread
    main_thread::Queue().Dispatch();
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_EQ(onMain, (std::vector<bool>{true, true}));
}

TEST_F(RemoteConfigBridgeTest, EveryFetchRefillsTheTableAndAnEmptyOneSucceedsUnloaded) {
    SetTable({{"a", "1"}, {"b", "2"}});
    InitializeAndWait();
    // Held by reference over the following fetches, to show that the bridge refills this same
    // table and does not replace it with another object.
    const RemoteConfigTable& held = config->RemoteConfig();
    config->FetchRemoteConfig();
    config->FetchRemoteConfig();  // back to back: both run
    // Two loads for two fetches: the second request is not merged into the one already running.
    // With the two fetches below this gives the four loads checked at the end.
    ASSERT_TRUE(FramesUntil([&] { return loaded.size() == 2; }));
    EXPECT_EQ(CountLogged("AndroidFirebaseRemoteConfig FetchRemoteConfig."), 2u);

    SetTable({{"b", "3"}});
    FetchAndWait();
    EXPECT_EQ(held, (RemoteConfigTable{{"b", "3"}}));  // a holder sees the new contents

    // An empty answer counts as a success: the handler gets an empty table and the failure count
    // stays 0, yet the loaded flag goes back to false.
    SetMode(Settings::Mode::Empty);
    FetchAndWait();
    ASSERT_EQ(loaded.size(), 4u);
    EXPECT_TRUE(loaded.back().empty());
    EXPECT_FALSE(config->IsRemoteConfigLoaded());
    EXPECT_EQ(failed, 0);
}

TEST_F(RemoteConfigBridgeTest, FailuresKeepTheLastTable) {
    SetTable({{"a", "1"}});
    InitializeAndWait();
    FetchAndWait();

    SetMode(Settings::Mode::Fail);
    FetchAndWait();
    EXPECT_EQ(failed, 1);
    EXPECT_TRUE(Logged("AndroidFirebaseRemoteConfig OnFetchFailed."));
    EXPECT_TRUE(Logged("AndroidFirebaseRemoteConfig OnFirebaseRemoteConfigFetchFailed."));

    // The server's table is not JSON: the simulated bridge reports a failure.
    SetMode(Settings::Mode::Normal);
    // Replaces the answer that SetTable installed with text that cannot be parsed, while the mode
    // is normal again.
    server_.On("GET", "/remote-config", 200, "{not json");
    FetchAndWait();
    EXPECT_EQ(failed, 2);

    // The copy fails half-way ("get" of the second entry throws): the old table stays.
    server_.Get("/remote-config", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(R"({"x":"9","y":"8"})", "application/json");
    });
    // Index 0 goes on to the original call and only index 1 throws, so one entry has already been
    // read when the copy breaks off. The table must then still be {a: 1} and must not hold the new
    // x or y.
    runtime_->Script("java.util.ArrayList", "get", [](platform::android_sim::SimulatedCall& call) {
        if (call.Arg<std::int32_t>(0) == 1) call.Throw("java.lang.IllegalStateException", "gone");
        return call.CallOriginal();
    });
    FetchAndWait();
    EXPECT_EQ(failed, 3);
    EXPECT_EQ(config->RemoteConfig(), (RemoteConfigTable{{"a", "1"}}));
    EXPECT_TRUE(Logged("GetRemoteConfigData failed, the previous remote config is kept"));
    EXPECT_EQ(loaded.size(), 1u);
    EXPECT_EQ(runtime_->OpenHandleCount(), 1u);  // the list and entries were released
}

TEST_F(RemoteConfigBridgeTest, DeinitializeKeepsTheTableAndDropsLateCallbacks) {
    SetTable({{"a", "1"}});
    InitializeAndWait();
    FetchAndWait();
    // This fetch is still unanswered when Deinitialize runs. The frames after it give the answer
    // time to arrive, and the load count must stay at 1.
    config->FetchRemoteConfig();
    config->Deinitialize();
    Frames(3);
    EXPECT_FALSE(config->IsRemoteConfigInitialized());
    EXPECT_FALSE(config->IsInitialized());
    EXPECT_TRUE(config->IsRemoteConfigLoaded());
    EXPECT_EQ(loaded.size(), 1u);  // the answer to the fetch before Deinitialize is dropped
    // Zero instead of the usual one: Deinitialize also releases the bridge object that is kept
    // between calls.
    EXPECT_EQ(runtime_->OpenHandleCount(), 0u);

    // Without a bridge object a fetch fails instead of calling through null.
    config->FetchRemoteConfig();
    Frames(1);
    EXPECT_EQ(failed, 1);
}

TEST_F(RemoteConfigBridgeTest, InitializeTwiceBeforeReadyAsksTwice) {
    config->Initialize();
    config->Initialize();
    ASSERT_TRUE(FramesUntil([&] { return config->IsRemoteConfigInitialized(); }));
    Frames(2);
    config->Initialize();  // ready now: nothing more
    // Two rounds of getInstance, setListener and initialize make 2 * 3 = 6 calls. The third
    // Initialize comes after the ready answer and adds none.
    EXPECT_EQ(runtime_->CallLog(kBridge).size(), 6u);
    std::size_t initializes = 0;
    for (const auto& c : runtime_->CallLog(kBridge)) initializes += c.method == "initialize";
    EXPECT_EQ(initializes, 2u);
    // Each of the two requests is answered on its own, so the ready event is raised twice.
    EXPECT_EQ(ready, 2);
}

TEST_F(RemoteConfigBridgeTest, ReadsTheTableFromAFileToo) {
    velmora::testing::TempDir dir;
    // Table values are plain strings: the nested object must come back as its JSON text and the
    // number 5 as "5".
    dir.Write("table.json", R"({"CORE_CONFIG_DIFF":{"diagnostics":{"throwExceptions":false}},"n":5})");
    auto s = CurrentSettings();
    s.source = "file://" + (dir.Path() / "table.json").string();
    UseSettings(s);
    InitializeAndWait();
    FetchAndWait();
    EXPECT_EQ(config->RemoteConfig(),
              (RemoteConfigTable{{"CORE_CONFIG_DIFF", R"({"diagnostics":{"throwExceptions":false}})"}, {"n", "5"}}));
}

TEST_F(RemoteConfigBridgeTest, ASlowAnswerArrivesAfterItsDelay) {
    SetTable({{"a", "1"}});
    auto s = CurrentSettings();
    s.mode = Settings::Mode::Slow;
    s.slowSeconds = 2;
    UseSettings(s);
    InitializeAndWait();
    config->FetchRemoteConfig();
    // The answer is due after two seconds, so one second of frames must bring nothing. The 120
    // frames allowed below are two more seconds, which makes three in all and leaves a margin of
    // one.
    Frames(60);  // one simulated second
    EXPECT_TRUE(loaded.empty());
    ASSERT_TRUE(FramesUntil([&] { return !loaded.empty(); }, 120));
}

}  // namespace
