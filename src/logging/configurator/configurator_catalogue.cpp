/*
 * Makes the logger configurator known to the rest of the program. One function registers its
 * config node and output loader with their global registries; the other does the same and then
 * returns a type catalogue of the logger's interfaces, outputs, configurations and service. In the
 * catalogue each interface is entered before the classes that name it.
 */
#include "logging/configurator/configurator_catalogue.h"

#include <memory>

#include "logging/configurator/logger_configurator_config_node.h"
#include "logging/configurator/logger_configurator_output_loader.h"
#include "logging/configurator/logger_configurator_service.h"
#include "logging/console_output.h"
#include "logging/engine_output.h"
#include "logging/logger_output_config_loader.h"
#include "serialization/config_node_catalogue.h"

namespace velmora::logging {

void RegisterLoggerConfigurator() {
    serialization::ConfigNodeCatalogue::Register<LoggerConfiguratorConfigNode>();
    // Registers a factory, not an instance: each run makes a new loader.
    LoggerOutputConfigLoaders::Register(LoggerConfiguratorOutputLoader::kTypeName,
                                        [] { return std::make_unique<LoggerConfiguratorOutputLoader>(); });
}

TypeCatalogue ConfiguratorCatalogue() {
    // Done here too, so whoever asks for the catalogue need not call it first.
    RegisterLoggerConfigurator();

    TypeCatalogue c;
    c.AddInterface<ILoggerOutput>("Velmora.FilteredLogger.ILoggerOutput, FilteredLogger");
    // The registered text ends in ", FilteredLogger", which EngineOutput::kTypeName lacks, so that
    // constant cannot replace it.
    c.Add<EngineOutput>("Velmora.FilteredLogger.EngineOutput, FilteredLogger").Implements<ILoggerOutput>();
    c.Add<ConsoleOutput>("Velmora.FilteredLogger.ConsoleOutput, FilteredLogger").Implements<ILoggerOutput>();
    c.AddInterface<ILoggerOutputConfig>("Velmora.FilteredLogger.ILoggerOutputConfig, FilteredLogger");
    c.AddInterface<ILoggerOutputConfigLoader>("Velmora.FilteredLogger.ILoggerOutputConfigLoader, FilteredLogger");

    c.Add<LoggerConfiguratorConfigNode>(LoggerConfiguratorConfigNode::kTypeName).Implements<ILoggerOutputConfig>();
    c.Add<LoggerOutputConfig>("Velmora.FilteredLoggerConfigurator.LoggerOutputConfig, LoggerConfigurator")
        .DerivesFrom<LoggerConfiguratorConfigNode>();
    c.Add<LoggerConfiguratorOutputLoader>(LoggerConfiguratorOutputLoader::kTypeName)
        .Implements<ILoggerOutputConfigLoader>();

    // The service key, the default type and the failure setting belong to the interface entry; the
    // class entry below adds only its base and its interface.
    c.AddInterface<ILoggerConfiguratorService>(ILoggerConfiguratorService::kTypeName)
        .Implements<foundation::ICoreService>()
        .ServiceIdentifyingType()
        .ServiceTypeKey(ILoggerConfiguratorService::kTypeKey, ILoggerConfiguratorService::kDefaultType)
        .FailCoreInitializationOnServiceInitializationFail(true);
    c.Add<LoggerConfiguratorService>(LoggerConfiguratorService::kTypeName)
        .DerivesFrom<foundation::AsyncCoreService>()
        .Implements<ILoggerConfiguratorService>();
    return c;
}

}  // namespace velmora::logging
