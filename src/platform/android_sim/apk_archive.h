#pragma once
// The application package (a zip file) behind "jar:file://<apk>!/<entry>"
// addresses: reading one entry, and writing a package (for tests and the
// simulator). Errors are the system's own: FileNotFoundException for a
// missing package or entry, IOException for anything else; their messages
// read like the platform's ("<path> (No such file or directory)",
// "JAR entry <entry> not found in <path>").
#include <string>
#include <utility>
#include <vector>

namespace velmora::platform::android_sim {

class ApkArchive {
public:
    using Entry = std::pair<std::string, std::string>;  // name inside the package, contents

    static std::string ReadEntry(const std::string& apkPath, const std::string& entryName);
    static bool HasEntry(const std::string& apkPath, const std::string& entryName);
    static std::vector<std::string> EntryNames(const std::string& apkPath);
    // Creates or replaces the package (and its missing parent folders).
    static void Write(const std::string& apkPath, const std::vector<Entry>& entries);
};

}  // namespace velmora::platform::android_sim
