#pragma once
// The "consent" node: which view asks for which types, which types are asked
// at start-up, which storage keeps the answers, and the management view.
#include <optional>
#include <string>
#include <vector>

#include <velmora/privacy/consent_type.h>
#include <velmora/config/config_node.h>

namespace velmora::privacy {

struct ConsentTypeViewConfiguration {
    ConsentType consentType = ConsentType::None;
    std::string consentViewTypeName;
    bool askForConsentAutomatically = false;

    static void Describe(serialization::JsonTypeDescriptor<ConsentTypeViewConfiguration>& d) {
        d.Name("Velmora.Consent.ConsentTypeViewConfiguration, Consent");
        d.Field("consentType", &ConsentTypeViewConfiguration::consentType);
        d.Field("consentViewTypeName", &ConsentTypeViewConfiguration::consentViewTypeName);
        d.Field("askForConsentAutomatically", &ConsentTypeViewConfiguration::askForConsentAutomatically);
    }
};

class ConsentConfigNode : public config::ConfigNode {
public:
    static constexpr const char* NodeKey = "consent";
    static constexpr const char* DefaultFileName = "Consent Config Node";
    static constexpr const char* kTypeName = "Velmora.Consent.ConsentConfigNode, Consent";

    std::string Key() const override { return NodeKey; }

    // Absent (null) and empty differ: without a list every unanswered type is
    // asked at start-up.
    std::optional<std::vector<ConsentTypeViewConfiguration>> consentTypeViewConfigurations;
    std::string consentManagementViewTypeName;
    std::string consentStatusDataTypeName;

    static void Describe(serialization::JsonTypeDescriptor<ConsentConfigNode>& d) {
        d.Name(kTypeName).Base<config::ConfigNode>();
        d.Field("consentTypeViewConfigurations", &ConsentConfigNode::consentTypeViewConfigurations);
        d.Field("consentManagementViewTypeName", &ConsentConfigNode::consentManagementViewTypeName);
        d.Field("consentStatusDataTypeName", &ConsentConfigNode::consentStatusDataTypeName);
    }
};

}  // namespace velmora::privacy
