#pragma once
// layer-private: only this layer's sources include it; not installed.
// Loads cached or packed files into textures and asset bundles, and runs the
// download-then-load of the asset loads. Main thread only.
#include <cstdint>
#include <memory>
#include <string>

#include <velmora/assets/asset_request.h>
#include <velmora/assets/assets_config_node.h>
#include <velmora/foundation/target_directory.h>

namespace velmora::assets {

class AssetsResourcesLoader {
public:
    // Textures load at once; bundles over frames in a routine of the engine
    // host service. Other request kinds raise ArgumentException
    // "Unsupported AssetRequest type: <name>." through the error policy.
    static void LoadResourceFromFile(const std::shared_ptr<AssetRequest>& request, const std::string& relativePath,
                                     foundation::TargetDirectory directory);

    // Temporary resources.
    static void DownloadResourceFromRemoteAndLoad(const std::shared_ptr<AssetRequest>& request,
                                                  const std::string& relativeSavePath, const std::string& url,
                                                  std::uint32_t version, std::int32_t timeout);
    // Configured resources: also holds the variant's download lock for the
    // download. The variant is found again by its names when the download
    // reports, through a weak hold on the node: a report that arrives after
    // the service released the node (or a patch replaced the variant)
    // touches no variant.
    static void DownloadResourceFromRemoteAndLoad(const std::shared_ptr<AssetRequest>& request, const std::string& url,
                                                  const std::string& relativeSavePath, std::uint32_t version,
                                                  const std::weak_ptr<AssetsConfigNode>& node,
                                                  const std::string& resourceIdentifier,
                                                  const std::string& variantIdentifier, std::int32_t timeout);

    // The variant with these names, or nullptr (never raises).
    static AssetsResourceVariant* LocateVariant(AssetsConfigNode& node, const std::string& resourceIdentifier,
                                                const std::string& variantIdentifier);
    // Clears the variant's lock when `request` holds it.
    static void ReleaseLock(const std::weak_ptr<AssetsConfigNode>& node, const std::string& resourceIdentifier,
                            const std::string& variantIdentifier, const AssetRequest* request);
};

}  // namespace velmora::assets
