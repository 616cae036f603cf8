/*
 * Joins a headless engine, a simulated Android runtime with Firebase classes, a type registry and
 * a local HTTP server into one fixture. SetUp points the simulated Firebase at the server, so a
 * test chooses the remote values with SetTable and then steps Frames until they have arrived. Much
 * of the state is process-wide and not held by the fixture, so it is reset before and after a
 * test.
 */
#pragma once
// A headless engine with the simulated Android runtime (vendor classes
// included), the registry's types plus the remote catalogue, and a loopback
// server answering GET /remote-config with a table the test sets.
#include <gtest/gtest.h>

#include <mutex>
#include <nlohmann/json.hpp>
#include <string>

#include "engine_harness.h"
#include <velmora/registry/core.h>
#include <velmora/registry/core_testing.h>
#include <velmora/registry/core_startup.h>
#include "loopback_server.h"
#include <velmora/platform/android_sim/simulated_android_runtime.h>
#include <velmora/platform/android_sim/simulated_firebase_classes.h>
#include <velmora/remote/build_info.h>
#include <velmora/remote/build_info_testing.h>
#include <velmora/remote/firebase_remote_config_wrapper.h>
#include <velmora/remote/firebase_remote_config_wrapper_testing.h>
#include <velmora/remote/firebase_wrapper.h>
#include <velmora/remote/firebase_wrapper_testing.h>
#include <velmora/remote/remote_catalogue.h>
#include <velmora/config/config_tools.h>
#include <velmora/config/config_tools_testing.h>
#include <velmora/support/main_thread.h>
#include <velmora/support/type_registry.h>

namespace velmora::testing {

class RemoteTest : public ::testing::Test {
protected:
    using Settings = platform::android_sim::SimulatedRemoteConfigSettings;

    RemoteTest() { Reset(); }
    // Runs after TearDown and after the members of a derived test class are gone, while the engine
    // still exists. Removing the type registry keeps this catalogue out of the next test.
    ~RemoteTest() override {
        registry::ResetCoreForTests();
        remote::ResetFirebaseRemoteConfigWrapperForTests();
        remote::ResetFirebaseWrapperForTests();
        Reset();
        TypeRegistry::Install(nullptr);
    }
    static void Reset() {
        registry::ResetCoreForTests();
        config::ResetConfigToolsForTests();
        remote::ResetBuildInfoForTests();
        platform::android_sim::SetSimulatedFirebaseSettings({});
    }

    void SetUp() override {
        platform::android_sim::RegisterSimulatedFirebaseClasses();
        runtime_ = std::make_unique<platform::android_sim::SimulatedAndroidRuntime>();
        platform::android::AndroidRuntime::SetCurrent(runtime_.get());
        // extraTypes_ is read here once, so a derived test must fill it before this SetUp runs;
        // later additions do not reach the registry.
        TypeRegistry::Install(
            std::make_shared<TypeRegistry>(registry::CoreCatalogue() + remote::RemoteCatalogue() + extraTypes_));
        // The handler runs on a server thread while the test may be in SetTable, hence the lock.
        // The table is dumped per request, so a new one is served from the next request on.
        server_.Get("/remote-config", [this](const httplib::Request&, httplib::Response& res) {
            std::lock_guard lock(m_);
            res.set_content(table_.dump(), "application/json");
        });
        Settings s;
        s.source = server_.Url("/remote-config");
        UseSettings(s);
    }
    void TearDown() override {
        remote::ResetFirebaseRemoteConfigWrapperForTests();
        remote::ResetFirebaseWrapperForTests();
        registry::ResetCoreForTests();
        runtime_.reset();
    }

    void UseSettings(Settings s) { platform::android_sim::SetSimulatedFirebaseSettings(s); }
    Settings CurrentSettings() { return platform::android_sim::SimulatedFirebaseSettings(); }
    // Copies the current settings and changes one member, which keeps the server address from
    // SetUp. UseSettings with a fresh Settings would replace that address too.
    void SetMode(Settings::Mode mode) {
        auto s = CurrentSettings();
        s.mode = mode;
        UseSettings(s);
    }
    void SetCallbackThread(platform::android_sim::Delivery::Thread thread) {
        auto s = CurrentSettings();
        s.callbackThread = thread;
        UseSettings(s);
    }
    void SetTable(nlohmann::json table) {
        std::lock_guard lock(m_);
        table_ = std::move(table);
    }
    // Steps frames (the main-thread queue emptied after each, as the engine
    // host does), letting the runtime's background thread finish each time.
    void Frames(int n) {
        for (int i = 0; i < n; ++i) {
            // Waiting on both sides of the frame matters: work started earlier is finished before
            // the frame runs, and work the frame itself starts is finished before the queue is
            // emptied.
            runtime_->WaitForBackgroundThread();
            h_.Frames(1);
            runtime_->WaitForBackgroundThread();
            main_thread::Queue().Dispatch();
        }
    }
    // Steps until `done` holds (at most `frames` frames).
    bool FramesUntil(const std::function<bool()>& done, int frames = 600) {
        // The condition is tested before a frame is stepped, so one that already holds costs no
        // frame. It is called again after the loop, so it should have no side effects.
        for (int i = 0; i < frames && !done(); ++i) Frames(1);
        return done();
    }
    // The Core/config resource.
    void WriteConfig(const std::string& json) { h_.WriteResource("Core/config.json", json); }
    bool Logged(std::string_view text) { return !h_->GetConsole().Find(text).empty(); }
    std::size_t CountLogged(std::string_view text) { return h_->GetConsole().Find(text).size(); }
    std::string ConsoleText() {
        std::string all;
        for (const auto& l : h_->GetConsole().Lines()) all += l.message + "\n";
        return all;
    }

    EngineHarness h_;
    LoopbackServer server_;
    std::unique_ptr<platform::android_sim::SimulatedAndroidRuntime> runtime_;
    TypeCatalogue extraTypes_;
    std::mutex m_;
    nlohmann::json table_ = nlohmann::json::object();
};

}  // namespace velmora::testing
