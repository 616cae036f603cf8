/*
 * Two settings types, each with a static Describe that ties JSON member names to C++ fields for
 * the serializer. FromConfig finds the node by NodeKey and has it deserialized; ServicesConfig is
 * nested in it as one member with a description of its own. The defaults sit in the member
 * initializers, so a default-built node already holds them.
 */
#pragma once
// Settings of the registry start-up: the "servicesFacade" node of the
// configuration. A missing node or member keeps its default.
#include <memory>
#include <string>
#include <vector>

#include <velmora/config/config_node.h>

namespace velmora::serialization {
// A forward declaration is enough here, because FromConfig takes the tree by pointer only.
class PropertyTree;
}

namespace velmora::registry {

// One implementation type name per configurable service kind (empty: the
// interface's default type).
struct ServicesConfig {
    std::string assetsServiceType;
    std::string advertsServiceType;
    std::string audioServiceType;
    std::string dataServiceType;
    std::string localizationServiceType;
    std::string loggerConfiguratorServiceType;
    std::string pluginsServiceType;
    std::string stateServiceType;
    std::string storeServiceType;
    std::string dateTimeServiceType;

    // The quoted names are the JSON side of the binding and the member pointers the C++ side.
    // Renaming a C++ member is harmless to existing configuration data, while changing a quoted
    // name is not. A new service kind needs both a member above and a Field line here.
    static void Describe(serialization::JsonTypeDescriptor<ServicesConfig>& d) {
        d.Name("Velmora.ServicesConfig, Core");
        d.Field("assetsServiceType", &ServicesConfig::assetsServiceType);
        d.Field("advertsServiceType", &ServicesConfig::advertsServiceType);
        d.Field("audioServiceType", &ServicesConfig::audioServiceType);
        d.Field("dataServiceType", &ServicesConfig::dataServiceType);
        d.Field("localizationServiceType", &ServicesConfig::localizationServiceType);
        d.Field("loggerConfiguratorServiceType", &ServicesConfig::loggerConfiguratorServiceType);
        d.Field("pluginsServiceType", &ServicesConfig::pluginsServiceType);
        d.Field("stateServiceType", &ServicesConfig::stateServiceType);
        d.Field("storeServiceType", &ServicesConfig::storeServiceType);
        d.Field("dateTimeServiceType", &ServicesConfig::dateTimeServiceType);
    }
};

class ServicesFacadeConfigNode : public config::ConfigNode {
public:
    static constexpr const char* NodeKey = "servicesFacade";
    static constexpr const char* DefaultFileName = "Services Facade Config Node";
    // This is NodeKey, a slash and the field name "servicesConfig" given in Describe, so the three
    // strings have to change together.
    static constexpr const char* ServicesConfigPath = "servicesFacade/servicesConfig";
    static constexpr const char* DefaultRemoteConfigHandlerTypeName = "Velmora.Plugins.PluginsRemoteConfigHandler";

    std::string Key() const override { return NodeKey; }

    bool initializeCoreAutomatically = true;
    std::string remoteConfigHandlerTypeName = DefaultRemoteConfigHandlerTypeName;
    bool waitForRemoteConfig = false;
    ServicesConfig servicesConfig;
    // Starts empty, so no failure type is listed unless the configuration names one.
    std::vector<std::string> ignoredInitializationFailureTypes;

    // Reads the "servicesFacade" child of the configuration root; a null root
    // or a missing child gives the defaults.
    static std::shared_ptr<ServicesFacadeConfigNode> FromConfig(const serialization::PropertyTree* root);

    static void Describe(serialization::JsonTypeDescriptor<ServicesFacadeConfigNode>& d) {
        d.Name("Velmora.ServicesFacadeConfigNode, Core").Base<config::ConfigNode>();
        d.Field("initializeCoreAutomatically", &ServicesFacadeConfigNode::initializeCoreAutomatically);
        d.Field("remoteConfigHandlerTypeName", &ServicesFacadeConfigNode::remoteConfigHandlerTypeName);
        d.Field("waitForRemoteConfig", &ServicesFacadeConfigNode::waitForRemoteConfig);
        d.Field("servicesConfig", &ServicesFacadeConfigNode::servicesConfig);
        d.Field("ignoredInitializationFailureTypes", &ServicesFacadeConfigNode::ignoredInitializationFailureTypes);
    }
};

}  // namespace velmora::registry
