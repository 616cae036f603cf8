/*
 * Holds the settings of the privacy dialog and maps them to JSON keys. The built-in values are
 * enough to show a dialog, which PrivacyPolicyView relies on when no configuration is loaded. Its
 * Show passes the pause switch to the native side, then picks either the key fields or the text
 * fields as a whole set.
 */
#pragma once
// layer-private: only this layer's sources include it; not installed.
// The "core.default_pp_screen" node: texts, localization keys and the pause
// switch of the privacy dialog. Its addresses come from the application
// metadata service, not from the first fields here.
#include <optional>
#include <string>
#include <vector>

#include <velmora/privacy/localized_privacy_policy_urls.h>
#include <velmora/config/config_node.h>

namespace velmora::privacy {

class PrivacyPolicyViewConfigNode : public config::ConfigNode {
public:
    static constexpr const char* NodeKey = "core.default_pp_screen";
    static constexpr const char* DefaultFileName = "Privacy Policy View Config Node";

    // The view asks the configuration for this same constant, so lookup and node cannot drift
    // apart.
    std::string Key() const override { return NodeKey; }

    // Optional keeps an address that was never set apart from an empty one.
    std::optional<std::string> termsOfServiceUrl;
    std::optional<std::string> privacyPolicyUrl;
    std::vector<LocalizedPrivacyPolicyUrls> localizedUrls;
    std::int32_t companyIndex = 0;
    bool pauseGameWhenDisplayingPopup = true;
    // With true and no localization service, the view logs an error and uses the texts below;
    // false selects them without an error.
    bool useLocalizationModule = true;
    // Each key has a literal counterpart below: "pp_popup_title" stands for the same label as
    // "Important Notice".
    std::string popupTitleKey = "pp_popup_title";
    std::string popupContentKey = "pp_popup_contents_both";
    std::string privacyPolicyButtonLabelKey = "pp_privacy_policy_button_label";
    std::string termsOfServiceButtonLabelKey = "pp_tos_button_label";
    std::string acknowledgeButtonLabelKey = "pp_ack_button_label";
    std::string cancelMessageKey = "pp_cancel_label";
    std::string popupTitleText = "Important Notice";
    std::string popupContentText = "I confirm I have read and accept the Privacy Policy and Terms of Service.";
    std::string privacyPolicyButtonLabelText = "Privacy Policy";
    std::string termsOfServiceButtonLabelText = "Terms of Service";
    std::string acknowledgeButtonLabelText = "Accept & Continue";
    std::string cancelMessageText = "You need to accept the privacy policy first.";

    // A member added above needs a line here too, otherwise it keeps its default whatever the
    // configuration says.
    static void Describe(serialization::JsonTypeDescriptor<PrivacyPolicyViewConfigNode>& d) {
        using N = PrivacyPolicyViewConfigNode;
        d.Name("Velmora.Consent.PrivacyPolicyViewConfigNode, Consent").Base<config::ConfigNode>();
        d.Field("termsOfServiceUrl", &N::termsOfServiceUrl);
        d.Field("privacyPolicyUrl", &N::privacyPolicyUrl);
        d.Field("localizedUrls", &N::localizedUrls);
        d.Field("companyIndex", &N::companyIndex);
        d.Field("pauseGameWhenDisplayingPopup", &N::pauseGameWhenDisplayingPopup);
        d.Field("useLocalizationModule", &N::useLocalizationModule);
        // The string members share one type, so a key bound to the wrong one would still compile;
        // keep both spellings alike.
        d.Field("popupTitleKey", &N::popupTitleKey);
        d.Field("popupContentKey", &N::popupContentKey);
        d.Field("privacyPolicyButtonLabelKey", &N::privacyPolicyButtonLabelKey);
        d.Field("termsOfServiceButtonLabelKey", &N::termsOfServiceButtonLabelKey);
        d.Field("acknowledgeButtonLabelKey", &N::acknowledgeButtonLabelKey);
        d.Field("cancelMessageKey", &N::cancelMessageKey);
        d.Field("popupTitleText", &N::popupTitleText);
        d.Field("popupContentText", &N::popupContentText);
        d.Field("privacyPolicyButtonLabelText", &N::privacyPolicyButtonLabelText);
        d.Field("termsOfServiceButtonLabelText", &N::termsOfServiceButtonLabelText);
        d.Field("acknowledgeButtonLabelText", &N::acknowledgeButtonLabelText);
        d.Field("cancelMessageText", &N::cancelMessageText);
    }
};

}  // namespace velmora::privacy
