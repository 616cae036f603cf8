#pragma once
// A fresh folder under the system temp directory, removed with everything in
// it when the object goes out of scope.
#include <filesystem>
#include <string>
#include <string_view>

namespace velmora::testing {

class TempDir {
public:
    explicit TempDir(std::string_view prefix = "velmora-test");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& Path() const { return path_; }
    std::filesystem::path operator/(const std::filesystem::path& relative) const { return path_ / relative; }

    // Writes a file (creating parent folders) and returns its full path.
    std::filesystem::path Write(const std::filesystem::path& relative, std::string_view content) const;
    std::string Read(const std::filesystem::path& relative) const;

private:
    std::filesystem::path path_;
};

}  // namespace velmora::testing
