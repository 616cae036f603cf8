/*
 * Describes the metadata service to the type registry and makes its configuration node type known
 * along the way.
 */
#include <velmora/remote/application_metadata_catalogue.h>

#include <velmora/remote/application_metadata_service.h>
#include <velmora/config/config_node_catalogue.h>

namespace velmora::remote {

void RegisterApplicationMetadataConfigNodes() {
    config::ConfigNodeCatalogue::Register<ApplicationMetadataConfigNode>();
}

TypeCatalogue ApplicationMetadataCatalogue() {
    // Done here so that taking the catalogue is enough and callers need no separate registration.
    RegisterApplicationMetadataConfigNodes();
    TypeCatalogue c;
    c.Add<ApplicationMetadataService>(ApplicationMetadataService::kTypeName)
        .DerivesFrom<registry::CoreService>()
        .Implements<privacy::IApplicationMetadataService>();
    return c;
}

}  // namespace velmora::remote
