#pragma once
// Asset bundles: named archives of assets that the game loads at run time.
//
// Loading is asynchronous: LoadFromFileAsync returns a request that the
// engine advances frame by frame until it is done; its progress runs from 0
// to 1. The engine keeps the list of loaded bundles by name. A bundle whose
// name is already loaded does not load again (the request ends without a
// bundle and the console says why), as does a missing or malformed file.
// Main thread only. The file format is the engine's (the headless engine's:
// platform/engine_headless/zip_asset_bundle_loader.h).
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace velmora::platform::engine {

class AssetBundleLoader;

class AssetBundle {
public:
    const std::string& Name() const { return name_; }
    // The asset names in manifest order.
    const std::vector<std::string>& GetAllAssetNames() const { return assetNames_; }
    bool Contains(const std::string& assetName) const;
    // The asset's bytes; nothing for an unknown name or an unloaded bundle.
    std::optional<std::vector<std::uint8_t>> LoadAsset(const std::string& assetName) const;
    bool IsLoaded() const { return loaded_; }
    // Removes the bundle from the loaded list and frees its assets.
    void Unload(bool unloadAllLoadedObjects);

private:
    friend class AssetBundleLoader;
    std::string name_;
    std::vector<std::string> assetNames_;
    std::vector<std::vector<std::uint8_t>> assets_;
    bool loaded_ = false;
    AssetBundleLoader* loader_ = nullptr;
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
    virtual ~AssetBundleLoader() = default;

    // Starts a load; the engine advances it from the next frame on.
    virtual std::shared_ptr<AssetBundleCreateRequest> LoadFromFileAsync(const std::string& path) = 0;
    // Loads at once.
    virtual std::shared_ptr<AssetBundle> LoadFromFile(const std::string& path) = 0;

    // The loaded bundles, in load order.
    virtual std::vector<std::shared_ptr<AssetBundle>> GetAllLoadedAssetBundles() const = 0;
    virtual std::shared_ptr<AssetBundle> FindLoaded(const std::string& name) const = 0;
    virtual std::size_t PendingLoads() const = 0;
    // Takes a bundle off the loaded list (AssetBundle::Unload).
    virtual void Remove(const AssetBundle& bundle) = 0;

protected:
    // For implementations: what a load fills in.
    static std::string& NameOf(AssetBundle& bundle) { return bundle.name_; }
    static std::vector<std::string>& AssetNamesOf(AssetBundle& bundle) { return bundle.assetNames_; }
    static std::vector<std::vector<std::uint8_t>>& AssetsOf(AssetBundle& bundle) { return bundle.assets_; }
    // Marks the bundle loaded by `loader`, or (nullptr) no longer loaded.
    static void SetLoadedBy(AssetBundle& bundle, AssetBundleLoader* loader) {
        bundle.loaded_ = loader != nullptr;
        bundle.loader_ = loader;
    }
    static void SetPath(AssetBundleCreateRequest& request, std::string path) { request.path_ = std::move(path); }
    static void SetProgress(AssetBundleCreateRequest& request, float progress) { request.progress_ = progress; }
    // Ends the request with its bundle (nullptr: not loaded).
    static void Finish(AssetBundleCreateRequest& request, std::shared_ptr<AssetBundle> bundle) {
        request.bundle_ = std::move(bundle);
        request.progress_ = 1;
        request.done_ = true;
    }
};

}  // namespace velmora::platform::engine
