#pragma once
// The assets service in a build:
//
//   RegisterCoreStartup(engine, AssetsCatalogue() + otherTypes);
//
// Declares IAssetsService (keyed at "servicesFacade/servicesConfig/
// assetsServiceType", default "Velmora.Assets.AssetsService"; its failure
// fails the start-up) and AssetsService, and registers the "CoreAssets"
// node type.
#include <velmora/support/type_registry.h>

namespace velmora::assets {

TypeCatalogue AssetsCatalogue();

// Registers the node type; repeated calls change nothing.
void RegisterAssetsConfigNodes();

}  // namespace velmora::assets
