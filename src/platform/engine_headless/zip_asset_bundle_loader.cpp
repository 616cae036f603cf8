/*
 * Loads asset bundles from zip archives in small steps, and writes such archives.
 * LoadFromFileAsync queues a Pending that Advance moves on by one Step per call; LoadFromFile runs
 * the same steps in a loop without queueing. The first Step opens the archive and reads the
 * manifest, later ones read the assets in manifest order. A load ends in Complete, which registers
 * the bundle in loaded_ unless its name is taken, or in Fail, which reports to the console and
 * finishes the request with no bundle.
 */
#include <velmora/platform/engine_headless/zip_asset_bundle_loader.h>

#include <zip.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <set>

#include <velmora/support/errors.h>

namespace velmora::platform::engine_headless {

using engine::AssetBundle;
using engine::AssetBundleCreateRequest;
using engine::LogType;

namespace {

constexpr std::size_t kAssetsPerFrame = 4;
constexpr const char* kJarPrefix = "jar:file://";

using Bytes = std::vector<std::uint8_t>;

// Archives held this way are only read, so they are discarded rather than closed with a write.
struct ZipCloser {
    void operator()(zip_t* z) const {
        if (z) zip_discard(z);
    }
};
using ZipPtr = std::unique_ptr<zip_t, ZipCloser>;

std::optional<Bytes> ReadEntry(zip_t* archive, const char* name) {
    zip_stat_t st;
    zip_stat_init(&st);
    // The buffer below is sized from st.size, so an entry whose size is not known is refused.
    if (zip_stat(archive, name, 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE)) return std::nullopt;
    zip_file_t* f = zip_fopen(archive, name, 0);
    if (!f) return std::nullopt;
    Bytes out(static_cast<std::size_t>(st.size));
    const zip_int64_t n = out.empty() ? 0 : zip_fread(f, out.data(), out.size());
    zip_fclose(f);
    // A short read counts as damage; the caller gets the whole entry or nothing.
    if (n < 0 || static_cast<std::size_t>(n) != out.size()) return std::nullopt;
    return out;
}

// The archive reads straight from `bytes` without taking ownership, so the vector must outlive the
// returned handle and stay unchanged.
ZipPtr OpenFromMemory(const Bytes& bytes) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* src = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    if (!src) return nullptr;
    zip_t* z = zip_open_from_source(src, ZIP_RDONLY, &error);
    // An opened archive owns its source; after a failed open the source is still ours to free.
    if (!z) zip_source_free(src);
    zip_error_fini(&error);
    return ZipPtr(z);
}

// The file's bytes; "jar:file://<apk>!/<entry>" reads the entry of a package.
std::optional<Bytes> ReadBundleFile(const std::string& path) {
    if (path.rfind(kJarPrefix, 0) == 0) {
        const std::string rest = path.substr(std::char_traits<char>::length(kJarPrefix));
        const auto bang = rest.find("!/");
        if (bang == std::string::npos) return std::nullopt;
        int err = 0;
        ZipPtr apk(zip_open(rest.substr(0, bang).c_str(), ZIP_RDONLY, &err));
        if (!apk) return std::nullopt;
        return ReadEntry(apk.get(), rest.substr(bang + 2).c_str());
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    Bytes out((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return out;
}

}  // namespace

void ZipAssetBundleLoader::Write(const std::string& path, const std::string& name,
                                 const std::vector<std::pair<std::string, std::string>>& assets) {
    std::filesystem::path p(path);
    if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path());
    // The manifest is read back line by line, so a line break inside a name would turn into a
    // manifest line of its own.
    auto oneLine = [&](const std::string& text) {
        if (text.empty() || text.find_first_of("\r\n") != std::string::npos)
            throw ArgumentException("Asset bundle names must be one non-empty line: \"" + text + "\"");
        return text;
    };
    std::string manifestText = std::string(ManifestHeader) + "\nname " + oneLine(name) + "\n";
    for (const auto& [assetName, _] : assets) manifestText += "asset " + oneLine(assetName) + "\n";

    int err = 0;
    zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    if (!z) throw IOException("Cannot create asset bundle " + path);
    // libzip reads the buffers only in zip_close, so `data` must live until then; manifestText and
    // the caller's assets do.
    auto add = [&](const std::string& entry, const std::string& data) {
        zip_source_t* src = zip_source_buffer(z, data.data(), data.size(), 0);
        if (!src || zip_file_add(z, entry.c_str(), src, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8) < 0) {
            // zip_file_add takes over the source only when it succeeds.
            if (src) zip_source_free(src);
            zip_discard(z);
            throw IOException("Cannot write asset bundle " + path);
        }
    };
    add(ManifestEntry, manifestText);
    for (const auto& [assetName, data] : assets) add(assetName, data);
    if (zip_close(z) != 0) {
        // A failed zip_close leaves the archive open, so it still has to be released.
        zip_discard(z);
        throw IOException("Cannot write asset bundle " + path);
    }
}

ZipAssetBundleLoader::~ZipAssetBundleLoader() {
    // Bundles still held elsewhere can outlive the loader, so their link to it is cleared.
    for (auto& b : loaded_) SetLoadedBy(*b, nullptr);
}

std::shared_ptr<AssetBundleCreateRequest> ZipAssetBundleLoader::LoadFromFileAsync(const std::string& path) {
    auto p = std::make_shared<Pending>();
    p->request = std::make_shared<AssetBundleCreateRequest>();
    SetPath(*p->request, path);
    pending_.push_back(p);
    return p->request;
}

std::shared_ptr<AssetBundle> ZipAssetBundleLoader::LoadFromFile(const std::string& path) {
    Pending p;
    p.request = std::make_shared<AssetBundleCreateRequest>();
    SetPath(*p.request, path);
    // The limit is the largest size_t, so the first Step opens the archive and the second reads
    // all assets and ends the load.
    while (Step(p, static_cast<std::size_t>(-1))) {
    }
    return p.request->Bundle();
}

std::vector<std::shared_ptr<AssetBundle>> ZipAssetBundleLoader::GetAllLoadedAssetBundles() const { return loaded_; }

std::shared_ptr<AssetBundle> ZipAssetBundleLoader::FindLoaded(const std::string& name) const {
    for (const auto& b : loaded_)
        if (b->Name() == name) return b;
    return nullptr;
}

void ZipAssetBundleLoader::Advance() {
    // Loads started during this pass wait for the next frame.
    auto work = pending_;
    for (auto& p : work) {
        if (Step(*p, kAssetsPerFrame)) continue;
        // Removed by identity, not by position, since pending_ may have grown while Step ran.
        std::erase(pending_, p);
    }
}

void ZipAssetBundleLoader::Remove(const AssetBundle& bundle) {
    std::erase_if(loaded_, [&](const std::shared_ptr<AssetBundle>& b) { return b.get() == &bundle; });
}

// The opening call reads no assets, so even a bundle without assets takes two calls to complete.
bool ZipAssetBundleLoader::Step(Pending& p, std::size_t assetsThisFrame) {
    if (!p.opened) {
        if (!Open(p)) return false;
        p.opened = true;
        SetProgress(*p.request, p.bundle->GetAllAssetNames().empty() ? 0.9f : 0.1f);
        return true;
    }
    // The archive is opened anew from the kept bytes on each step; only p.next carries the
    // position from one frame to the next.
    ZipPtr z = OpenFromMemory(p.archive);
    if (!z) {
        Fail(p, "it is not a valid archive");
        return false;
    }
    const std::size_t total = p.bundle->GetAllAssetNames().size();
    for (std::size_t n = 0; n < assetsThisFrame && p.next < total; ++n, ++p.next) {
        auto bytes = ReadEntry(z.get(), p.bundle->GetAllAssetNames()[p.next].c_str());
        if (!bytes) {
            Fail(p, "the asset \"" + p.bundle->GetAllAssetNames()[p.next] + "\" is missing or damaged");
            return false;
        }
        AssetsOf(*p.bundle).push_back(std::move(*bytes));
    }
    if (p.next < total) {
        // Reading covers the range from 0.1 to 0.9. With 10 assets at 4 per frame the progress is
        // 0.42 after 4, 0.74 after 8, and the third step completes the load.
        SetProgress(*p.request, 0.1f + 0.8f * static_cast<float>(p.next) / static_cast<float>(total));
        return true;
    }
    Complete(p);
    return false;
}

bool ZipAssetBundleLoader::Open(Pending& p) {
    auto bytes = ReadBundleFile(p.request->Path());
    if (!bytes) {
        Fail(p, "the file cannot be read");
        return false;
    }
    // Moved to its final place before opening, because the archive handle reads from this buffer.
    p.archive = std::move(*bytes);
    ZipPtr z = OpenFromMemory(p.archive);
    if (!z) {
        Fail(p, "it is not a valid archive");
        return false;
    }
    auto manifestBytes = ReadEntry(z.get(), ManifestEntry);
    if (!manifestBytes) {
        Fail(p, std::string("it has no ") + ManifestEntry);
        return false;
    }
    std::istringstream lines(std::string(manifestBytes->begin(), manifestBytes->end()));
    std::string line;
    auto malformed = [&] {
        Fail(p, std::string("its ") + ManifestEntry + " is malformed");
        return false;
    };
    if (!std::getline(lines, line) || line != ManifestHeader) return malformed();
    p.bundle = std::make_shared<AssetBundle>();
    std::set<std::string> seen;
    while (std::getline(lines, line)) {
        if (line.empty()) continue;
        // Once a name is set, a second name line matches neither branch and makes the manifest
        // malformed.
        if (line.rfind("name ", 0) == 0 && NameOf(*p.bundle).empty()) {
            NameOf(*p.bundle) = line.substr(5);
        } else if (line.rfind("asset ", 0) == 0) {
            const std::string asset = line.substr(6);
            // An asset listed twice is refused, so each name stands for one position in the
            // bundle.
            if (asset.empty() || !seen.insert(asset).second) return malformed();
            AssetNamesOf(*p.bundle).push_back(asset);
        } else {
            return malformed();
        }
    }
    if (NameOf(*p.bundle).empty()) return malformed();
    return true;
}

void ZipAssetBundleLoader::Fail(Pending& p, const std::string& message) {
    console_.Write(LogType::Error, "Unable to open archive file: " + p.request->Path() + " (" + message + ")");
    Finish(*p.request, nullptr);
}

void ZipAssetBundleLoader::Complete(Pending& p) {
    p.archive.clear();
    // The name is checked only here, so of two loads of the same bundle running together the first
    // to complete wins and the other fails.
    if (FindLoaded(p.bundle->Name())) {
        console_.Write(LogType::Error, "The AssetBundle '" + p.request->Path() +
                                           "' can't be loaded because another AssetBundle named '" + p.bundle->Name() +
                                           "' is already loaded.");
        Finish(*p.request, nullptr);
    } else {
        SetLoadedBy(*p.bundle, this);
        // Registered before the request finishes, so whoever reacts to the finished request
        // already finds the bundle through FindLoaded.
        loaded_.push_back(p.bundle);
        Finish(*p.request, p.bundle);
    }
}

}  // namespace velmora::platform::engine_headless
