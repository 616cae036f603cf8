/*
 * Runs a headless engine on its own temporary folder for as long as the object lives and counts
 * the console lines that contain a text, optionally of one log type.
 */
#pragma once
// A headless engine on a throw-away folder, so tests can read the console.
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include <velmora/platform/engine_headless/headless_engine.h>

namespace velmora::serialization::testing {

class ConsoleCapture {
public:
    ConsoleCapture() {
        std::string pattern = (std::filesystem::temp_directory_path() / "velmora-json-XXXXXX").string();
        // mkdtemp replaces the X characters of pattern in place; on failure dir_ stays empty and
        // the destructor removes nothing.
        dir_ = mkdtemp(pattern.data()) ? pattern : std::string();
        platform::engine_headless::EngineOptions options;
        options.dataDirectory = std::filesystem::path(dir_) / "device";
        options.resourceRoot = std::filesystem::path(dir_) / "resources";
        engine_ = std::make_unique<platform::engine_headless::HeadlessEngine>(std::move(options));
    }
    ~ConsoleCapture() {
        // The engine goes first, so it no longer uses the folder when that is deleted; the
        // error_code overload keeps a failed removal from throwing.
        engine_.reset();
        std::error_code ec;
        if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
    }
    std::size_t Count(std::string_view text) const { return engine_->GetConsole().Find(text).size(); }
    std::size_t Count(platform::engine::LogType type, std::string_view text) const {
        std::size_t n = 0;
        for (const auto& line : engine_->GetConsole().Find(text)) n += line.type == type;
        return n;
    }
    void Clear() { engine_->GetConsole().Clear(); }

private:
    std::string dir_;
    std::unique_ptr<platform::engine_headless::HeadlessEngine> engine_;
};

}  // namespace velmora::serialization::testing
