#pragma once
// The interface of LoggerConfiguratorService (logger_configurator_service.h holds the implementation).
#include <velmora/logging_config/logger_configurator_config_node.h>
#include <velmora/registry/async_core_service.h>

namespace velmora::logging_config {

class ILoggerConfiguratorService : public virtual registry::ICoreService {
public:
    static constexpr const char* kTypeName =
        "Velmora.FilteredLoggerConfigurator.ILoggerConfiguratorService, LoggerConfigurator";
    static constexpr const char* kTypeKey = "servicesFacade/servicesConfig/loggerConfiguratorServiceType";
    static constexpr const char* kDefaultType = "Velmora.FilteredLoggerConfigurator.LoggerConfiguratorService";

    // The node last loaded for the logger; nullptr when none was loaded.
    virtual std::shared_ptr<LoggerConfiguratorConfigNode> LoggerOutputConfig() const = 0;
};

}  // namespace velmora::logging_config
