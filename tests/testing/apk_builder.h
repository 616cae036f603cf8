#pragma once
// Builds a real APK (a zip) for tests:
//   BuildApk(dir / "base.apk", {{"assets/Core/config.json", "{}"}});
// Header-only so that only test programs that link the Android layer use it.
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <velmora/platform/android_sim/apk_archive.h>

namespace velmora::testing {

inline std::filesystem::path BuildApk(const std::filesystem::path& path,
                                      const std::vector<std::pair<std::string, std::string>>& entries) {
    platform::android_sim::ApkArchive::Write(path.string(), entries);
    return path;
}

// "jar:file://<apk>!/assets/<relative>", the address of a streaming asset.
inline std::string StreamingAssetUrl(const std::filesystem::path& apk, const std::string& relative) {
    return "jar:file://" + apk.string() + "!/assets/" + relative;
}

}  // namespace velmora::testing
