/*
 * Turns resource names into files under a root folder and reads them whole. Resolve does the
 * shared work: it checks the name, tries the candidate files, then checks that the hit really lies
 * inside the root. Find returns its result silently, while Locate also logs why a name gave
 * nothing, and both loaders go through Locate.
 */
#include <velmora/platform/engine_headless/file_resources.h>

#include <fstream>
#include <iterator>
#include <system_error>

#include <velmora/platform/engine/console.h>

namespace velmora::platform::engine_headless {

namespace {

// The first match wins: if both config.txt and config.json exist, "config" gives config.txt.
constexpr const char* kExtensions[] = {".txt", ".json", ".tsv", ".csv", ".xml", ".bytes", ".html", ".htm", ".yaml"};

// Checks the name alone, without touching the disk. An embedded null is refused because system
// calls would end the path there. Only a whole ".." part counts, so "a..b" passes, but "a/../b" is
// refused although it would stay inside.
bool IsSafeName(std::string_view name) {
    if (name.empty() || name.find('\0') != std::string_view::npos) return false;
    const std::filesystem::path path{std::string(name)};
    if (path.is_absolute() || path.has_root_path()) return false;
    for (const auto& part : path)
        if (part == "..") return false;
    return true;
}

// True when `path` lies inside `root` once links are resolved.
bool IsInside(const std::filesystem::path& root, const std::filesystem::path& path) {
    std::error_code ec;
    // Both paths are resolved, so a root that is itself a link still compares equal. An error
    // counts as outside.
    const auto canonicalRoot = std::filesystem::weakly_canonical(root, ec);
    if (ec) return false;
    const auto canonicalPath = std::filesystem::weakly_canonical(path, ec);
    if (ec) return false;
    auto r = canonicalRoot.begin();
    auto p = canonicalPath.begin();
    // Compares part by part, not as text, so /data/res2 is not taken to be inside /data/res.
    for (; r != canonicalRoot.end(); ++r, ++p) {
        if (r->empty()) continue;  // trailing separator of the root
        if (p == canonicalPath.end() || *p != *r) return false;
    }
    return true;
}

// An empty file gives an empty container and true.
template <typename Container>
bool ReadAll(const std::filesystem::path& file, Container& out) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

}  // namespace

FileResources::FileResources(std::filesystem::path root) : root_(std::move(root)) {}

FileResources::Lookup FileResources::Resolve(std::string_view name, std::filesystem::path& found) const {
    if (!IsSafeName(name)) return Lookup::Refused;
    const std::filesystem::path base = root_ / std::filesystem::path(std::string(name));
    auto tryFile = [&](const std::filesystem::path& candidate) {
        std::error_code ec;
        if (!std::filesystem::is_regular_file(candidate, ec)) return false;
        found = candidate;
        return true;
    };
    bool hit = base.has_extension() && tryFile(base);
    for (const char* extension : kExtensions) {
        if (hit) break;
        // Appends rather than replaces an extension: "config.v2" is tried as given, then as
        // "config.v2.txt".
        hit = tryFile(std::filesystem::path(base.string() + extension));
    }
    if (!hit) return Lookup::Missing;
    // Checked on the file found, since a link can lead out of the root even when the name looks
    // harmless.
    return IsInside(root_, found) ? Lookup::Found : Lookup::Refused;
}

std::optional<std::filesystem::path> FileResources::Find(std::string_view name) const {
    std::filesystem::path found;
    if (Resolve(name, found) == Lookup::Found) return found;
    return std::nullopt;
}

std::optional<std::filesystem::path> FileResources::Locate(std::string_view name) const {
    std::filesystem::path found;
    switch (Resolve(name, found)) {
        case Lookup::Found: return found;
        case Lookup::Refused:
            engine::debug::LogError("Resources: refused resource name \"" + std::string(name) +
                                    "\": it must stay inside " + root_.string());
            return std::nullopt;
        case Lookup::Missing: break;
    }
    engine::debug::LogWarning("Resources: no resource \"" + std::string(name) + "\" under " + root_.string());
    return std::nullopt;
}

std::optional<std::string> FileResources::LoadText(std::string_view name) const {
    auto file = Locate(name);
    if (!file) return std::nullopt;
    std::string text;
    // A file that was found can still fail to open, for example for lack of permission, so this is
    // reported apart from a miss.
    if (!ReadAll(*file, text)) {
        engine::debug::LogError("Resources: cannot read " + file->string());
        return std::nullopt;
    }
    return text;
}

std::optional<std::vector<std::uint8_t>> FileResources::LoadBytes(std::string_view name) const {
    auto file = Locate(name);
    if (!file) return std::nullopt;
    std::vector<std::uint8_t> bytes;
    if (!ReadAll(*file, bytes)) {
        engine::debug::LogError("Resources: cannot read " + file->string());
        return std::nullopt;
    }
    return bytes;
}

}  // namespace velmora::platform::engine_headless
