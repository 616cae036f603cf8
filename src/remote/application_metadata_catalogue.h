#pragma once
// The application metadata service in a build (its interface is declared by
// privacy::PrivacyCatalogue()); also registers the "core_applicationMetadata"
// node type.
#include "support/type_registry.h"

namespace velmora::remote {

TypeCatalogue ApplicationMetadataCatalogue();

}  // namespace velmora::remote
