#include <velmora/platform/engine/asset_bundle.h>

#include <zip.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <set>

#include <velmora/platform/engine/engine.h>
#include <velmora/support/errors.h>

namespace velmora::platform::engine {

namespace {

constexpr std::size_t kAssetsPerFrame = 4;
constexpr const char* kJarPrefix = "jar:file://";

using Bytes = std::vector<std::uint8_t>;

struct ZipCloser {
    void operator()(zip_t* z) const {
        if (z) zip_discard(z);
    }
};
using ZipPtr = std::unique_ptr<zip_t, ZipCloser>;

std::optional<Bytes> ReadEntry(zip_t* archive, const char* name) {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat(archive, name, 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE)) return std::nullopt;
    zip_file_t* f = zip_fopen(archive, name, 0);
    if (!f) return std::nullopt;
    Bytes out(static_cast<std::size_t>(st.size));
    const zip_int64_t n = out.empty() ? 0 : zip_fread(f, out.data(), out.size());
    zip_fclose(f);
    if (n < 0 || static_cast<std::size_t>(n) != out.size()) return std::nullopt;
    return out;
}

ZipPtr OpenFromMemory(const Bytes& bytes) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* src = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    if (!src) return nullptr;
    zip_t* z = zip_open_from_source(src, ZIP_RDONLY, &error);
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

bool AssetBundle::Contains(const std::string& assetName) const {
    return loaded_ && std::find(assetNames_.begin(), assetNames_.end(), assetName) != assetNames_.end();
}

std::optional<std::vector<std::uint8_t>> AssetBundle::LoadAsset(const std::string& assetName) const {
    if (!loaded_) return std::nullopt;
    for (std::size_t i = 0; i < assetNames_.size() && i < assets_.size(); ++i)
        if (assetNames_[i] == assetName) return assets_[i];
    return std::nullopt;
}

void AssetBundle::Unload(bool /*unloadAllLoadedObjects*/) {
    if (!loaded_) return;
    loaded_ = false;
    assets_.clear();
    if (engine_) engine_->Bundles().Remove(*this);
}

void AssetBundle::Write(const std::string& path, const std::string& name,
                        const std::vector<std::pair<std::string, std::string>>& assets) {
    std::filesystem::path p(path);
    if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path());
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
    auto add = [&](const std::string& entry, const std::string& data) {
        zip_source_t* src = zip_source_buffer(z, data.data(), data.size(), 0);
        if (!src || zip_file_add(z, entry.c_str(), src, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8) < 0) {
            if (src) zip_source_free(src);
            zip_discard(z);
            throw IOException("Cannot write asset bundle " + path);
        }
    };
    add(ManifestEntry, manifestText);
    for (const auto& [assetName, data] : assets) add(assetName, data);
    if (zip_close(z) != 0) {
        zip_discard(z);
        throw IOException("Cannot write asset bundle " + path);
    }
}

AssetBundleLoader::~AssetBundleLoader() {
    for (auto& b : loaded_) {
        b->loaded_ = false;
        b->engine_ = nullptr;
    }
}

std::shared_ptr<AssetBundleCreateRequest> AssetBundleLoader::LoadFromFileAsync(const std::string& path) {
    auto p = std::make_shared<Pending>();
    p->request = std::make_shared<AssetBundleCreateRequest>();
    p->request->path_ = path;
    pending_.push_back(p);
    return p->request;
}

std::shared_ptr<AssetBundle> AssetBundleLoader::LoadFromFile(const std::string& path) {
    Pending p;
    p.request = std::make_shared<AssetBundleCreateRequest>();
    p.request->path_ = path;
    while (Step(p, static_cast<std::size_t>(-1))) {
    }
    return p.request->bundle_;
}

std::vector<std::shared_ptr<AssetBundle>> AssetBundleLoader::GetAllLoadedAssetBundles() const { return loaded_; }

std::shared_ptr<AssetBundle> AssetBundleLoader::FindLoaded(const std::string& name) const {
    for (const auto& b : loaded_)
        if (b->name_ == name) return b;
    return nullptr;
}

void AssetBundleLoader::Advance() {
    // Loads started during this pass wait for the next frame.
    auto work = pending_;
    for (auto& p : work) {
        if (Step(*p, kAssetsPerFrame)) continue;
        std::erase(pending_, p);
    }
}

void AssetBundleLoader::Remove(const AssetBundle& bundle) {
    std::erase_if(loaded_, [&](const std::shared_ptr<AssetBundle>& b) { return b.get() == &bundle; });
}

bool AssetBundleLoader::Step(Pending& p, std::size_t assetsThisFrame) {
    if (!p.opened) {
        if (!Open(p)) return false;
        p.opened = true;
        p.request->progress_ = p.bundle->assetNames_.empty() ? 0.9f : 0.1f;
        return true;
    }
    ZipPtr z = OpenFromMemory(p.archive);
    if (!z) {
        Fail(p, "it is not a valid archive");
        return false;
    }
    const std::size_t total = p.bundle->assetNames_.size();
    for (std::size_t n = 0; n < assetsThisFrame && p.next < total; ++n, ++p.next) {
        auto bytes = ReadEntry(z.get(), p.bundle->assetNames_[p.next].c_str());
        if (!bytes) {
            Fail(p, "the asset \"" + p.bundle->assetNames_[p.next] + "\" is missing or damaged");
            return false;
        }
        p.bundle->assets_.push_back(std::move(*bytes));
    }
    if (p.next < total) {
        p.request->progress_ = 0.1f + 0.8f * static_cast<float>(p.next) / static_cast<float>(total);
        return true;
    }
    Complete(p);
    return false;
}

bool AssetBundleLoader::Open(Pending& p) {
    auto bytes = ReadBundleFile(p.request->path_);
    if (!bytes) {
        Fail(p, "the file cannot be read");
        return false;
    }
    p.archive = std::move(*bytes);
    ZipPtr z = OpenFromMemory(p.archive);
    if (!z) {
        Fail(p, "it is not a valid archive");
        return false;
    }
    auto manifestBytes = ReadEntry(z.get(), AssetBundle::ManifestEntry);
    if (!manifestBytes) {
        Fail(p, std::string("it has no ") + AssetBundle::ManifestEntry);
        return false;
    }
    std::istringstream lines(std::string(manifestBytes->begin(), manifestBytes->end()));
    std::string line;
    auto malformed = [&] {
        Fail(p, std::string("its ") + AssetBundle::ManifestEntry + " is malformed");
        return false;
    };
    if (!std::getline(lines, line) || line != AssetBundle::ManifestHeader) return malformed();
    p.bundle = std::make_shared<AssetBundle>();
    std::set<std::string> seen;
    while (std::getline(lines, line)) {
        if (line.empty()) continue;
        if (line.rfind("name ", 0) == 0 && p.bundle->name_.empty()) {
            p.bundle->name_ = line.substr(5);
        } else if (line.rfind("asset ", 0) == 0) {
            const std::string asset = line.substr(6);
            if (asset.empty() || !seen.insert(asset).second) return malformed();
            p.bundle->assetNames_.push_back(asset);
        } else {
            return malformed();
        }
    }
    if (p.bundle->name_.empty()) return malformed();
    return true;
}

void AssetBundleLoader::Fail(Pending& p, const std::string& message) {
    engine_.GetConsole().Write(LogType::Error,
                               "Unable to open archive file: " + p.request->path_ + " (" + message + ")");
    p.request->bundle_ = nullptr;
    p.request->progress_ = 1;
    p.request->done_ = true;
}

void AssetBundleLoader::Complete(Pending& p) {
    p.archive.clear();
    if (FindLoaded(p.bundle->name_)) {
        engine_.GetConsole().Write(LogType::Error, "The AssetBundle '" + p.request->path_ +
                                                       "' can't be loaded because another AssetBundle named '" +
                                                       p.bundle->name_ + "' is already loaded.");
        p.request->bundle_ = nullptr;
    } else {
        p.bundle->loaded_ = true;
        p.bundle->engine_ = &engine_;
        loaded_.push_back(p.bundle);
        p.request->bundle_ = p.bundle;
    }
    p.request->progress_ = 1;
    p.request->done_ = true;
}

}  // namespace velmora::platform::engine
