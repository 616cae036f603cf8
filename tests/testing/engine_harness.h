#pragma once
// A headless engine on a fresh data directory, for tests. The test thread is
// the main thread.
#include <memory>

#include <velmora/platform/engine_headless/headless_engine.h>
#include <velmora/support/main_thread.h>
#include <velmora/support/main_thread_testing.h>
#include "temp_dir.h"

namespace velmora::testing {

class EngineHarness {
public:
    explicit EngineHarness(platform::engine_headless::EngineOptions options = {}) {
        if (options.dataDirectory.empty()) options.dataDirectory = dir_ / "device";
        if (options.resourceRoot.empty()) options.resourceRoot = dir_ / "resources";
        engine_ = std::make_unique<platform::engine_headless::HeadlessEngine>(std::move(options));
        main_thread::SetCurrentAsMain();
    }
    // Later tests of the process start without a main thread.
    ~EngineHarness() {
        engine_.reset();
        main_thread::ResetForTests();
    }
    EngineHarness(const EngineHarness&) = delete;
    EngineHarness& operator=(const EngineHarness&) = delete;
    platform::engine_headless::HeadlessEngine& Engine() { return *engine_; }
    platform::engine_headless::HeadlessEngine* operator->() { return engine_.get(); }
    const TempDir& Dir() const { return dir_; }
    // Writes a text resource under the resource root.
    void WriteResource(const std::string& relative, std::string_view content) {
        dir_.Write(std::filesystem::path("resources") / relative, content);
    }
    // Steps frames and empties the main-thread queue after each, as the
    // engine host service does.
    void Frames(int n, float dt = 1.f / 60.f) {
        for (int i = 0; i < n; ++i) {
            engine_->Step(dt);
            main_thread::Queue().Dispatch();
        }
    }

private:
    TempDir dir_{"velmora-engine"};
    std::unique_ptr<platform::engine_headless::HeadlessEngine> engine_;
};

}  // namespace velmora::testing
