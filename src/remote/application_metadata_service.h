#pragma once
// The installed application's identifier and the legal document addresses,
// in the device's language when the node lists localized ones (the first
// entry whose language code matches the culture's, ignoring case; legacy
// codes read as current ones on both sides).
#include <memory>
#include <string>

#include <velmora/registry/core_service.h>
#include <velmora/privacy/application_metadata_service_interface.h>
#include <velmora/remote/application_metadata_config_node.h>

namespace velmora::remote {

class ApplicationMetadataService : public registry::CoreService, public virtual privacy::IApplicationMetadataService {
public:
    static constexpr const char* kTypeName =
        "Velmora.ApplicationMetadata.ApplicationMetadataService, ApplicationMetadata";

    std::string StoreApplicationIdentifier() const override { return applicationIdentifier_; }
    using privacy::IApplicationMetadataService::GetPrivacyPolicyUrl;
    using privacy::IApplicationMetadataService::GetTermsOfServiceUrl;
    std::string GetPrivacyPolicyUrl(bool shouldGetMobileView) const override;
    std::string GetTermsOfServiceUrl(bool shouldGetMobileView) const override;

    const std::shared_ptr<ApplicationMetadataConfigNode>& ConfigNode() const { return configNode_; }

protected:
    void OnInitialize() override;

private:
    std::string ChooseUrl(const std::string& nodeUrl, std::string privacy::LocalizedPrivacyPolicyUrls::*field,
                          bool shouldGetMobileView) const;

    std::shared_ptr<ApplicationMetadataConfigNode> configNode_ = std::make_shared<ApplicationMetadataConfigNode>();
    std::string applicationIdentifier_;
};

}  // namespace velmora::remote
