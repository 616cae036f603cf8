#pragma once
// A headless engine with its directories cached for the file utility, argument
// errors thrown, a loopback server, and helpers that pump frames while real
// download threads work.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

#include <velmora/assets/core_web_client.h>
#include "engine_harness.h"
#include <velmora/foundation/application.h>
#include <velmora/foundation/exceptions.h>
#include "loopback_server.h"
#include "tiny_png.h"

namespace velmora::testing {

class AssetsFixture : public ::testing::Test {
protected:
    void SetUp() override {
        const auto& app = h->App();
        foundation::Application::CacheRuntimeValues(
            {app.dataPath, app.persistentDataPath, app.temporaryCachePath, app.streamingAssetsPath, false});
        foundation::Exceptions::Initialize(nullptr);
    }
    void TearDown() override {
        foundation::Exceptions::Deinitialize();
        // Closes the kept-alive connections before the server stops.
        assets::CoreWebClient::SetDefaultHttpClient(nullptr);
    }

    std::filesystem::path Persistent(const std::string& relative = {}) const {
        return std::filesystem::path(h->App().persistentDataPath) / relative;
    }
    bool Exists(const std::string& relative) const { return std::filesystem::exists(Persistent(relative)); }
    void WriteFile(const std::string& relative, const std::string& content) const {
        std::filesystem::create_directories(Persistent(relative).parent_path());
        std::ofstream(Persistent(relative), std::ios::binary) << content;
    }
    std::string ReadFile(const std::string& relative) const {
        std::ifstream in(Persistent(relative), std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }
    // Every file below the persistent directory except the preference store.
    std::vector<std::string> FilesIn(const std::string& relative) const {
        std::vector<std::string> out;
        std::error_code ec;
        if (!std::filesystem::exists(Persistent(relative))) return out;
        for (const auto& e : std::filesystem::recursive_directory_iterator(Persistent(relative), ec))
            if (e.is_regular_file()) out.push_back(std::filesystem::relative(e.path(), Persistent()).generic_string());
        std::sort(out.begin(), out.end());
        return out;
    }
    std::size_t Logged(const std::string& text) { return h->GetConsole().Find(text).size(); }

    // Steps frames (dispatching the main-thread queue) until `done` holds;
    // download threads are real, so the loop yields between frames.
    bool FramesUntil(const std::function<bool()>& done, double maxSeconds = 10) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(maxSeconds);
        while (std::chrono::steady_clock::now() < end) {
            h.Frames(1);
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }

    mutable EngineHarness h;
    LoopbackServer server;
};

}  // namespace velmora::testing
