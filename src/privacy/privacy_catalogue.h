#pragma once
// The privacy services in a build:
//
//   RegisterCoreStartup(engine, ConfiguratorCatalogue() + PrivacyCatalogue() + ...);
//
// Declares the consent service, its storages and views, the advertising
// identifier service (Android implementation) and the advertisements service
// with its Android status provider, and registers their node types
// ("consent", "core.default_pp_screen", "advertising_id", "ads").
#include <velmora/support/type_registry.h>

namespace velmora::privacy {

TypeCatalogue PrivacyCatalogue();

// Registers the node types only; repeated calls change nothing.
void RegisterPrivacyConfigNodes();

}  // namespace velmora::privacy
