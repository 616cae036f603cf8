/*
 * Describes the assets service and its configuration types to the type registry, so that start-up
 * can create them by name.
 */
#include <velmora/assets/assets_catalogue.h>

#include <velmora/assets/assets_config_node.h>
#include <velmora/assets/assets_service.h>
#include <velmora/config/config_node_catalogue.h>

namespace velmora::assets {

void RegisterAssetsConfigNodes() { config::ConfigNodeCatalogue::Register<AssetsConfigNode>(); }

TypeCatalogue AssetsCatalogue() {
    // Done here so that a build which adds the catalogue needs no separate call for the node type.
    RegisterAssetsConfigNodes();
    TypeCatalogue c;
    c.AddInterface<IAssetsService>(IAssetsService::kTypeName)
        .Implements<registry::ICoreService>()
        .ServiceIdentifyingType()
        .CoreProperty("Assets")
        .ServiceTypeKey(IAssetsService::kTypeKey, IAssetsService::kDefaultType)
        .FailCoreInitializationOnServiceInitializationFail(true);
    // Ties the concrete class to the interface declared above, whose type key selects the
    // implementation.
    c.Add<AssetsService>(AssetsService::kTypeName).DerivesFrom<registry::CoreService>().Implements<IAssetsService>();
    c.Add<AssetsConfigNode>("Velmora.Assets.AssetsConfigNode, Assets");
    c.Add<AssetsConfig>("Velmora.Assets.AssetsConfig, Assets").DerivesFrom<AssetsConfigNode>();
    return c;
}

}  // namespace velmora::assets
