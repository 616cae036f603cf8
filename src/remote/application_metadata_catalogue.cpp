#include "remote/application_metadata_catalogue.h"

#include "remote/application_metadata_service.h"
#include "serialization/config_node_catalogue.h"

namespace velmora::remote {

TypeCatalogue ApplicationMetadataCatalogue() {
    serialization::ConfigNodeCatalogue::Register<ApplicationMetadataConfigNode>();
    TypeCatalogue c;
    c.Add<ApplicationMetadataService>(ApplicationMetadataService::kTypeName)
        .DerivesFrom<foundation::CoreService>()
        .Implements<privacy::IApplicationMetadataService>();
    return c;
}

}  // namespace velmora::remote
