#pragma once
// Settings of the registry start-up, read from the "servicesFacade" node of
// the configuration. A missing node or member keeps its default.
#include <memory>
#include <string>
#include <vector>

namespace velmora::serialization {
class PropertyTree;
}

namespace velmora::foundation {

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
};

struct ServicesFacadeConfigNode {
    static constexpr const char* Key = "servicesFacade";
    static constexpr const char* DefaultFileName = "Services Facade Config Node";
    static constexpr const char* ServicesConfigPath = "servicesFacade/servicesConfig";
    static constexpr const char* DefaultRemoteConfigHandlerTypeName = "Velmora.Plugins.PluginsRemoteConfigHandler";

    bool initializeCoreAutomatically = true;
    std::string remoteConfigHandlerTypeName = DefaultRemoteConfigHandlerTypeName;
    bool waitForRemoteConfig = false;
    ServicesConfig servicesConfig;
    std::vector<std::string> ignoredInitializationFailureTypes;

    // Reads the "servicesFacade" child of the configuration root; a null root
    // gives the defaults.
    static ServicesFacadeConfigNode FromConfig(const serialization::PropertyTree* root);
};

}  // namespace velmora::foundation
