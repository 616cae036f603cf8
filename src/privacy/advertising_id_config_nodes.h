/*
 * Defines two config nodes and a nested record that hold settings for the advertising identifier
 * and the advertisements query. Defaults come from member initializers, and each type's static
 * Describe lists its type name and fields for JSON serialization. NewGuidText supplies the default
 * identifiers afresh for each object, so two default-built instances hold different ones.
 */
#pragma once
// layer-private: only this layer's sources include it; not installed.
// Editor and other-platform settings of the advertising identifier ("advertising_id")
// and of the advertisements query ("ads"). The Android build reads neither.
#include <string>

#include <velmora/privacy/advertising_identifier_status.h>
#include <velmora/privacy/consent_type.h>
#include <velmora/config/config_node.h>

namespace velmora::privacy {

// A new random identifier text ("xxxxxxxx-xxxx-4xxx-yxxx-xxxxxxxxxxxx").
std::string NewGuidText();

class AdvertisingIdConfigNode : public config::ConfigNode {
public:
    static constexpr const char* NodeKey = "advertising_id";
    static constexpr const char* DefaultFileName = "Advertising ID Config Node";

    std::string Key() const override { return NodeKey; }

    bool maskAdvertisingIdConsentValueWhenNotRequired = true;
    ConsentStatus editorAdvertisingIdConsentStatus = ConsentStatus::Granted;
    std::string editorAdvertisingId = NewGuidText();

    static void Describe(serialization::JsonTypeDescriptor<AdvertisingIdConfigNode>& d) {
        d.Name("Velmora.AdvertisingId.AdvertisingIdConfigNode, AdvertisingId").Base<config::ConfigNode>();
        // The quoted names are the JSON keys and are separate from the C++ member names: renaming
        // a member leaves the JSON form unchanged, while changing the string does not. A new
        // member needs its own entry here to be serialized.
        d.Field("maskAdvertisingIdConsentValueWhenNotRequired",
                &AdvertisingIdConfigNode::maskAdvertisingIdConsentValueWhenNotRequired);
        d.Field("editorAdvertisingIdConsentStatus", &AdvertisingIdConfigNode::editorAdvertisingIdConsentStatus);
        d.Field("editorAdvertisingId", &AdvertisingIdConfigNode::editorAdvertisingId);
    }
};

// A plain value without a node key, stored inside AdvertisementsConfigNode. Its defaults describe
// a successful query: a fresh identifier, empty error text and support set to true.
struct AdvertisingIdentifierStatusRecord {
    std::string advertisingIdentifier = NewGuidText();
    std::string errorMessage;
    bool isSupported = true;

    static void Describe(serialization::JsonTypeDescriptor<AdvertisingIdentifierStatusRecord>& d) {
        // The serialized type name differs from the C++ one, so renaming the struct does not touch
        // it.
        d.Name("Velmora.Advertisements.AdvertisingIdentifierStatus, Advertisements");
        d.Field("advertisingIdentifier", &AdvertisingIdentifierStatusRecord::advertisingIdentifier);
        d.Field("errorMessage", &AdvertisingIdentifierStatusRecord::errorMessage);
        d.Field("isSupported", &AdvertisingIdentifierStatusRecord::isSupported);
    }
};

class AdvertisementsConfigNode : public config::ConfigNode {
public:
    static constexpr const char* NodeKey = "ads";
    static constexpr const char* DefaultFileName = "Advertisements Config Node";

    std::string Key() const override { return NodeKey; }

    AdvertisingIdentifierStatusRecord editorAdvertisementIdentifierStatus;

    static void Describe(serialization::JsonTypeDescriptor<AdvertisementsConfigNode>& d) {
        d.Name("Velmora.Advertisements.AdvertisementsConfigNode, Advertisements").Base<config::ConfigNode>();
        // The record is described as one field, so its three values sit under this key and not
        // beside it.
        d.Field("editorAdvertisementIdentifierStatus", &AdvertisementsConfigNode::editorAdvertisementIdentifierStatus);
    }
};

}  // namespace velmora::privacy
