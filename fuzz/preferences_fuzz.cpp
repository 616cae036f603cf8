// Opens arbitrary bytes as the preference store's database file, saves a
// value and opens the store again: a save reported as successful must be
// there at the next start (a damaged file is moved aside at open, never
// taken on and lost later). No crash, nothing written outside the folder.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <velmora/platform/engine_headless/sqlite_preferences.h>
#include "quiet_engine.h"

namespace {

const std::filesystem::path& Folder() {
    static const std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                                ("velmora-prefs-fuzz-" + std::to_string(::getpid()));
    return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using Preferences = velmora::platform::engine_headless::SqlitePreferences;
    auto& engine = velmora::fuzz::QuietEngine();
    std::error_code ec;
    std::filesystem::remove_all(Folder(), ec);
    std::filesystem::create_directories(Folder(), ec);
    const auto file = Folder() / "preferences.db";
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));

    bool saved = false;
    {
        Preferences prefs(file);
        (void)prefs.GetString("MP_IMP_LIST");
        (void)prefs.GetInt("consent");
        prefs.SetString("fuzz", "kept");
        prefs.SetInt("count", 7);
        saved = prefs.Save();
    }
    if (saved) {
        // Nor is the store that took the save moved aside at the next start.
        Preferences again(file);
        if (again.GetString("fuzz") != "kept" || again.GetInt("count") != 7 || again.MovedAsideFile()) std::abort();
    }
    std::filesystem::remove_all(Folder(), ec);
    engine.GetConsole().Clear();
    return 0;
}
