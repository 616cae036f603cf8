/*
 * Plain record of a language code with its two document addresses, plus the mapping that lets the
 * JSON serializer fill it as a list element of the privacy dialog's node.
 */
#pragma once
// Legal document addresses for one language, as the configuration lists them.
#include <string>

#include <velmora/serialization/json_serializer.h>

namespace velmora::privacy {

struct LocalizedPrivacyPolicyUrls {
    std::string isoLanguageCode;
    std::string privacyPolicyUrl;
    std::string termsOfServiceUrl;

    // Each key repeats its member's spelling; a key changed here no longer matches configurations
    // written with the old one.
    static void Describe(serialization::JsonTypeDescriptor<LocalizedPrivacyPolicyUrls>& d) {
        d.Name("Velmora.ApplicationMetadata.LocalizedPrivacyPolicyUrls, ApplicationMetadata");
        d.Field("isoLanguageCode", &LocalizedPrivacyPolicyUrls::isoLanguageCode);
        d.Field("privacyPolicyUrl", &LocalizedPrivacyPolicyUrls::privacyPolicyUrl);
        d.Field("termsOfServiceUrl", &LocalizedPrivacyPolicyUrls::termsOfServiceUrl);
    }
};

}  // namespace velmora::privacy
