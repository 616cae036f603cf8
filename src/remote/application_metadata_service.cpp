#include <velmora/remote/application_metadata_service.h>

#include <velmora/registry/core.h>
#include <velmora/platform/engine/engine.h>
#include <velmora/remote/system_locale_provider.h>
#include <velmora/config/config.h>

namespace velmora::remote {

using privacy::LocalizedPrivacyPolicyUrls;
using registry::Core;

void ApplicationMetadataService::OnInitialize() {
    if (auto* engine = platform::engine::Engine::Instance()) applicationIdentifier_ = engine->App().identifier;
    // Without a configuration the default node made in the header stays, so the getters can still
    // read through the pointer.
    if (auto config = Core::Config())
        configNode_ = config->GetDeserializedPropertyTree<ApplicationMetadataConfigNode>(
            ApplicationMetadataConfigNode::NodeKey);
}

std::string ApplicationMetadataService::ChooseUrl(const std::string& nodeUrl,
                                                  std::string LocalizedPrivacyPolicyUrls::*field,
                                                  bool shouldGetMobileView) const {
    std::string url = nodeUrl;
    if (!configNode_->localizedUrls.empty()) {
        const std::string language = SystemLocaleProvider::CurrentLanguageCode(
            SystemLocaleProvider::CultureInfo().TwoLetterISOLanguageName());
        for (const auto& entry : configNode_->localizedUrls) {
            if (SystemLocaleProvider::CurrentLanguageCode(entry.isoLanguageCode) == language) {
                url = entry.*field;
                break;
            }
        }
    }
    if (shouldGetMobileView) url += MobileViewUrlSuffix;
    return url;
}

std::string ApplicationMetadataService::GetPrivacyPolicyUrl(bool shouldGetMobileView) const {
    return ChooseUrl(configNode_->privacyPolicyUrl, &LocalizedPrivacyPolicyUrls::privacyPolicyUrl, shouldGetMobileView);
}

std::string ApplicationMetadataService::GetTermsOfServiceUrl(bool shouldGetMobileView) const {
    return ChooseUrl(configNode_->termsOfServiceUrl, &LocalizedPrivacyPolicyUrls::termsOfServiceUrl,
                     shouldGetMobileView);
}

}  // namespace velmora::remote
