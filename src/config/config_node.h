#pragma once
// Base classes of the settings nodes read from the configuration document.
//
// A node is a described class (see json_type_description.h) built by the
// object mapper from its subtree of the document. ConfigNode is the base of
// nodes with a fixed key (Key()); JsonConfigNode the base of plain nodes whose
// key is their registered type name. Both take live patches: Config::Update
// copies a patch into a node that WantsExternalUpdates() and then calls its
// RaiseUpdatedExternally(), which runs OnContentExternallyUpdated() and fires
// UpdatedExternally(). Main thread only.
#include <memory>
#include <string>

#include <velmora/serialization/json_serializer.h>
#include <velmora/support/event.h>

namespace velmora::config {

// Field marker: the field is left out when a node is written into the
// document; reading does not look at it.
struct DontSerializeToConfig {};

// What a live patch needs from a node object.
class IExternalUpdateNotification {
public:
    virtual ~IExternalUpdateNotification() = default;
    // Runs OnContentExternallyUpdated(), then fires UpdatedExternally().
    virtual void RaiseUpdatedExternally() = 0;
    // A node answering false is not updated by patches.
    virtual bool WantsExternalUpdates() const { return true; }
};

// Spreadsheet data used by the authoring tools; nothing at run time.
class GoogleSheetsCache;

class ConfigNode : public IExternalUpdateNotification, public serialization::IDeserializationCallback {
public:
    ConfigNode() = default;
    ~ConfigNode() override = default;
    ConfigNode(const ConfigNode&) = delete;
    ConfigNode& operator=(const ConfigNode&) = delete;

    void RaiseUpdatedExternally() override {
        OnContentExternallyUpdated();
        updatedExternally_.Raise();
    }
    // The node key; every concrete node supplies it.
    virtual std::string Key() const { return {}; }
    virtual bool SupportsCache() const { return true; }
    virtual bool SupportsGoogleSheets() const { return false; }
    virtual void OnWillSerialize() {}
    void OnDeserialization(const void*) override {}
    virtual bool IsValid() const { return true; }
    virtual bool Validate() { return false; }
    virtual void OnOwnerContainerUpdated() {}
    virtual void OnContentExternallyUpdated() {}
    bool WantsExternalUpdates() const override { return true; }

    Event<>& UpdatedExternally() { return updatedExternally_; }

    bool useThisConfig = true;
    bool isUpToDateWithConfig = true;
    std::shared_ptr<GoogleSheetsCache> googleSheetsCache;

    static void Describe(serialization::JsonTypeDescriptor<ConfigNode>& d) {
        d.Name("Velmora.ConfigNode, Core")
            .Implements<IExternalUpdateNotification, serialization::IDeserializationCallback>();
        d.Skip(&ConfigNode::updatedExternally_);
        d.Field("useThisConfig", &ConfigNode::useThisConfig).Marker<DontSerializeToConfig>();
        d.Field("isUpToDateWithConfig", &ConfigNode::isUpToDateWithConfig).Marker<DontSerializeToConfig>();
        d.Skip(&ConfigNode::googleSheetsCache);
    }

private:
    Event<> updatedExternally_;
};

class JsonConfigNode : public IExternalUpdateNotification {
public:
    JsonConfigNode() = default;
    ~JsonConfigNode() override = default;
    JsonConfigNode(const JsonConfigNode&) = delete;
    JsonConfigNode& operator=(const JsonConfigNode&) = delete;

    void RaiseUpdatedExternally() override {
        OnContentExternallyUpdated();
        updatedExternally_.Raise();
    }
    bool WantsExternalUpdates() const override { return true; }
    virtual void OnContentExternallyUpdated() {}

    Event<>& UpdatedExternally() { return updatedExternally_; }

    // The registered type name of T ("Ns.Type, Module").
    template <class T>
    static std::string GetConfigKey() {
        return serialization::DescriptionOf<T>().RegisteredName();
    }
    template <class T>
    static std::string GetTypeName() {
        return GetConfigKey<T>();
    }

    static void Describe(serialization::JsonTypeDescriptor<JsonConfigNode>& d) {
        d.Name("Velmora.JsonConfigNode, Core").Implements<IExternalUpdateNotification>();
        d.Skip(&JsonConfigNode::updatedExternally_);
    }

private:
    Event<> updatedExternally_;
};

// Replaces outdated stored values by current ones; true when it changed any.
class IVersionedConfigNode {
public:
    virtual ~IVersionedConfigNode() = default;
    virtual bool UpgradeVersion() = 0;
};

}  // namespace velmora::config
