/*
 * Makes the logger configurator available to a build in two ways. It registers the settings node
 * and the output-configuration provider directly, and it returns a catalogue that declares the
 * same types, the output kinds and the service to the type registry. Building the catalogue
 * performs the direct registration first, so a caller that needs both makes a single call.
 */
#include <velmora/logging_config/configurator_catalogue.h>

#include <memory>

#include <velmora/config/config_node_catalogue.h>
#include <velmora/logging/console_output.h>
#include <velmora/logging/engine_output.h>
#include <velmora/logging/logger_output_config_loader.h>
#include <velmora/logging_config/logger_configurator_config_node.h>
#include <velmora/logging_config/logger_configurator_output_loader.h>
#include <velmora/logging_config/logger_configurator_service.h>

namespace velmora::logging_config {

void RegisterLoggerConfigurator() {
    config::ConfigNodeCatalogue::Register<LoggerConfiguratorConfigNode>();
    // The logger gets a factory rather than an instance, so a provider exists only once the
    // factory is called, and each call makes a separate one. The loaded node is nevertheless
    // shared between them.
    logging::LoggerOutputConfigLoaders::Register(LoggerConfiguratorOutputLoader::kTypeName,
                                                 [] { return std::make_unique<LoggerConfiguratorOutputLoader>(); });
}

TypeCatalogue ConfiguratorCatalogue() {
    // This side effect takes place even if the returned catalogue is discarded.
    RegisterLoggerConfigurator();

    TypeCatalogue c;
    c.AddInterface<logging::ILoggerOutput>("Velmora.FilteredLogger.ILoggerOutput, FilteredLogger");
    c.Add<logging::EngineOutput>("Velmora.FilteredLogger.EngineOutput, FilteredLogger")
        .Implements<logging::ILoggerOutput>();
    c.Add<logging::ConsoleOutput>("Velmora.FilteredLogger.ConsoleOutput, FilteredLogger")
        .Implements<logging::ILoggerOutput>();
    c.AddInterface<logging::ILoggerOutputConfig>("Velmora.FilteredLogger.ILoggerOutputConfig, FilteredLogger");
    c.AddInterface<logging::ILoggerOutputConfigLoader>(
        "Velmora.FilteredLogger.ILoggerOutputConfigLoader, FilteredLogger");

    c.Add<LoggerConfiguratorConfigNode>(LoggerConfiguratorConfigNode::kTypeName)
        .Implements<logging::ILoggerOutputConfig>();
    // The derived node has its own name here, but only the base node is registered with
    // ConfigNodeCatalogue above.
    c.Add<LoggerOutputConfig>("Velmora.FilteredLoggerConfigurator.LoggerOutputConfig, LoggerConfigurator")
        .DerivesFrom<LoggerConfiguratorConfigNode>();
    c.Add<LoggerConfiguratorOutputLoader>(LoggerConfiguratorOutputLoader::kTypeName)
        .Implements<logging::ILoggerOutputConfigLoader>();

    // The interface carries the configuration key and the default implementation name, so the
    // service can be chosen in configuration. The default is written without the module suffix
    // that the other type names carry. A failed initialization of this service is declared to fail
    // core initialization too.
    c.AddInterface<ILoggerConfiguratorService>(ILoggerConfiguratorService::kTypeName)
        .Implements<registry::ICoreService>()
        .ServiceIdentifyingType()
        .CoreProperty("LoggerConfigurator")
        .ServiceTypeKey(ILoggerConfiguratorService::kTypeKey, ILoggerConfiguratorService::kDefaultType)
        .FailCoreInitializationOnServiceInitializationFail(true);
    c.Add<LoggerConfiguratorService>(LoggerConfiguratorService::kTypeName)
        .DerivesFrom<registry::AsyncCoreService>()
        .Implements<ILoggerConfiguratorService>();
    return c;
}

}  // namespace velmora::logging_config
