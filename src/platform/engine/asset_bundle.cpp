/*
 * Looks up a bundle's assets by name while it is loaded, and on unload frees their bytes and has
 * the loader drop it.
 */
#include <velmora/platform/engine/asset_bundle.h>

#include <algorithm>

namespace velmora::platform::engine {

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
    // A repeated call stops here, so Remove() runs at most once per load. The asset names are
    // kept.
    if (!loaded_) return;
    loaded_ = false;
    assets_.clear();
    if (loader_) loader_->Remove(*this);
}

}  // namespace velmora::platform::engine
