#pragma once
// Asset bundles: named archives of assets that the game loads at run time.
//
// A bundle file is a zip archive holding "bundle.manifest", UTF-8 lines
//   velmora-bundle 1
//   name <bundle name>
//   asset <asset name>        (one line per asset, in order)
// and one entry per listed asset (under its name). The file may also sit
// inside the application package: "jar:file://<apk>!/<entry>" addresses the
// bundle stored as that entry.
//
// Loading is asynchronous: LoadFromFileAsync returns a request that the
// engine advances once per frame (opening and checking the archive, then a
// few assets per frame) until it is done; its progress runs from 0 to 1.
// The engine keeps the list of loaded bundles by name. A bundle whose name
// is already loaded does not load again (the request ends without a bundle
// and the console says why), as does a missing or malformed file.
// Main thread only.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace velmora::platform::engine {

class Engine;

class AssetBundle {
public:
    static constexpr const char* ManifestEntry = "bundle.manifest";
    static constexpr const char* ManifestHeader = "velmora-bundle 1";

    const std::string& Name() const { return name_; }
    // The asset names in manifest order.
    const std::vector<std::string>& GetAllAssetNames() const { return assetNames_; }
    bool Contains(const std::string& assetName) const;
    // The asset's bytes; nothing for an unknown name or an unloaded bundle.
    std::optional<std::vector<std::uint8_t>> LoadAsset(const std::string& assetName) const;
    bool IsLoaded() const { return loaded_; }
    // Removes the bundle from the loaded list and frees its assets.
    void Unload(bool unloadAllLoadedObjects);

    // Writes a bundle file (creating missing parent folders).
    static void Write(const std::string& path, const std::string& name,
                      const std::vector<std::pair<std::string, std::string>>& assets);

private:
    friend class AssetBundleLoader;
    std::string name_;
    std::vector<std::string> assetNames_;
    std::vector<std::vector<std::uint8_t>> assets_;
    bool loaded_ = false;
    Engine* engine_ = nullptr;
};

// The engine's asynchronous bundle load.
class AssetBundleCreateRequest {
public:
    bool IsDone() const { return done_; }
    // 0 to 1; 1 once done.
    float Progress() const { return progress_; }
    // The loaded bundle once done; nullptr when it could not be loaded.
    const std::shared_ptr<AssetBundle>& Bundle() const { return bundle_; }
    const std::string& Path() const { return path_; }

private:
    friend class AssetBundleLoader;
    std::string path_;
    bool done_ = false;
    float progress_ = 0;
    std::shared_ptr<AssetBundle> bundle_;
};

// The engine's bundle bookkeeping (Engine::Bundles()).
class AssetBundleLoader {
public:
    explicit AssetBundleLoader(Engine& engine) : engine_(engine) {}
    ~AssetBundleLoader();

    // Starts a load; the engine advances it from the next frame on.
    std::shared_ptr<AssetBundleCreateRequest> LoadFromFileAsync(const std::string& path);
    // Loads at once.
    std::shared_ptr<AssetBundle> LoadFromFile(const std::string& path);

    // The loaded bundles, in load order.
    std::vector<std::shared_ptr<AssetBundle>> GetAllLoadedAssetBundles() const;
    std::shared_ptr<AssetBundle> FindLoaded(const std::string& name) const;
    std::size_t PendingLoads() const { return pending_.size(); }

    // One frame of work for every pending load (called by Engine::Step).
    void Advance();
    void Remove(const AssetBundle& bundle);

private:
    struct Pending {
        std::shared_ptr<AssetBundleCreateRequest> request;
        std::shared_ptr<AssetBundle> bundle;
        std::vector<std::uint8_t> archive;
        bool opened = false;
        std::size_t next = 0;
    };
    // False when the load ends (done or failed).
    bool Step(Pending& p, std::size_t assetsThisFrame);
    bool Open(Pending& p);
    void Fail(Pending& p, const std::string& message);
    void Complete(Pending& p);

    Engine& engine_;
    std::vector<std::shared_ptr<Pending>> pending_;
    std::vector<std::shared_ptr<AssetBundle>> loaded_;
};

}  // namespace velmora::platform::engine
