#pragma once
// The application metadata service in a build (its interface is declared by
// privacy::PrivacyCatalogue()); also registers the "core_applicationMetadata"
// node type.
#include <velmora/support/type_registry.h>

namespace velmora::remote {

TypeCatalogue ApplicationMetadataCatalogue();

// Registers the node type only; repeated calls change nothing.
void RegisterApplicationMetadataConfigNodes();

}  // namespace velmora::remote
