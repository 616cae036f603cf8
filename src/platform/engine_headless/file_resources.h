#pragma once
// The headless engine's resources: files under a root folder.
// "Core/config" finds Core/config.json: a name with an extension is tried as
// given first, then with each of .txt .json .tsv .csv .xml .bytes .html .htm
// .yaml appended, in that order. Names that leave the root (absolute, "..",
// or through a symbolic link) are refused. Misses are reported on the console
// and yield nothing. Stateless apart from the root: safe from any thread.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <velmora/platform/engine/resources.h>

namespace velmora::platform::engine_headless {

class FileResources final : public engine::Resources {
public:
    explicit FileResources(std::filesystem::path root);

    const std::filesystem::path& Root() const { return root_; }

    std::optional<std::string> LoadText(std::string_view name) const override;
    std::optional<std::vector<std::uint8_t>> LoadBytes(std::string_view name) const override;
    bool Exists(std::string_view name) const override { return Find(name).has_value(); }
    // The file a name resolves to, without console output.
    std::optional<std::filesystem::path> Find(std::string_view name) const;

private:
    enum class Lookup { Found, Missing, Refused };
    Lookup Resolve(std::string_view name, std::filesystem::path& found) const;
    std::optional<std::filesystem::path> Locate(std::string_view name) const;

    std::filesystem::path root_;
};

}  // namespace velmora::platform::engine_headless
