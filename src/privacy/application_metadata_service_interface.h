#pragma once
// The installed application's store identifier and the legal document
// addresses. Declared here, below its implementation in remote/, because the
// privacy dialog shows these addresses and remote/ builds on privacy/.
#include <string>

#include <velmora/registry/core_service.h>

namespace velmora::privacy {

class IApplicationMetadataService : public virtual registry::ICoreService {
public:
    static constexpr const char* kTypeName =
        "Velmora.ApplicationMetadata.IApplicationMetadataService, ApplicationMetadata";
    static constexpr const char* MobileViewUrlSuffix = "?layout=mobile";

    virtual std::string StoreApplicationIdentifier() const = 0;
    std::string GetPrivacyPolicyUrl() const { return GetPrivacyPolicyUrl(false); }
    virtual std::string GetPrivacyPolicyUrl(bool shouldGetMobileView) const = 0;
    std::string GetTermsOfServiceUrl() const { return GetTermsOfServiceUrl(false); }
    virtual std::string GetTermsOfServiceUrl(bool shouldGetMobileView) const = 0;
};

}  // namespace velmora::privacy
