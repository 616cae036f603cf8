#pragma once
// The "core_applicationMetadata" node: legal document addresses (with
// per-language ones), the attribution report endpoint and the store id.
#include <cstdint>
#include <string>
#include <vector>

#include <velmora/privacy/localized_privacy_policy_urls.h>
#include <velmora/config/config_node.h>

namespace velmora::remote {

class ApplicationMetadataConfigNode : public config::ConfigNode, public config::IVersionedConfigNode {
public:
    static constexpr const char* NodeKey = "core_applicationMetadata";
    static constexpr const char* DefaultFileName = "Application Metadata Config Node";
    // Deployment settings: the current attribution report endpoint, and the
    // former one that an upgrade replaces.
    static constexpr const char* DefaultAdvertisingAttributionReportEndpoint =
        "https://attribution.velmora.example/report/";
    static constexpr const char* FormerAdvertisingAttributionReportEndpoint =
        "https://attribution-legacy.velmora.example/report/";

    std::string Key() const override { return NodeKey; }

    std::int32_t companyIndex = 0;
    std::string termsOfServiceUrl;
    std::string privacyPolicyUrl;
    std::vector<privacy::LocalizedPrivacyPolicyUrls> localizedUrls;
    std::string advertisingAttributionReportEndpoint = DefaultAdvertisingAttributionReportEndpoint;
    std::string appStoreId;

    // Replaces the former endpoint by the current default; true when it did.
    bool UpgradeVersion() override {
        if (advertisingAttributionReportEndpoint != FormerAdvertisingAttributionReportEndpoint) return false;
        advertisingAttributionReportEndpoint = DefaultAdvertisingAttributionReportEndpoint;
        return true;
    }

    static void Describe(serialization::JsonTypeDescriptor<ApplicationMetadataConfigNode>& d) {
        using N = ApplicationMetadataConfigNode;
        d.Name("Velmora.ApplicationMetadata.ApplicationMetadataConfigNode, ApplicationMetadata")
            .Base<config::ConfigNode>()
            .Implements<config::IVersionedConfigNode>();
        d.Field("companyIndex", &N::companyIndex);
        d.Field("termsOfServiceUrl", &N::termsOfServiceUrl);
        d.Field("privacyPolicyUrl", &N::privacyPolicyUrl);
        d.Field("localizedUrls", &N::localizedUrls);
        d.Field("advertisingAttributionReportEndpoint", &N::advertisingAttributionReportEndpoint);
        d.Field("appStoreId", &N::appStoreId);
    }
};

}  // namespace velmora::remote
