#pragma once
// The logger configurator in a build:
//
//   RegisterCoreStartup(engine, ConfiguratorCatalogue() + otherTypes);
//
// Output-configuration providers are registered explicitly: calling
// ConfiguratorCatalogue() (or RegisterLoggerConfigurator()) adds the
// configurator's provider to LoggerOutputConfigLoaders and its node type to
// the ConfigNodeCatalogue. The logger reads the provider list once, when it is
// built by the first log line, so a build calls this before it logs anything.
// Registering explicitly (rather than scanning TypeRegistry::Current() when
// the logger is built) means the provider does not depend on the type
// registry being installed before the first line; the types are still
// declared in the catalogue, so the registry knows them too.
#include <velmora/support/type_registry.h>

namespace velmora::logging_config {

// The output kinds, the logger interfaces, the configurator's node, provider
// and service (behind ILoggerConfiguratorService, keyed at
// "servicesFacade/servicesConfig/loggerConfiguratorServiceType"). Also runs
// RegisterLoggerConfigurator().
TypeCatalogue ConfiguratorCatalogue();

// Registers the provider and the node type; repeated calls change nothing.
void RegisterLoggerConfigurator();

}  // namespace velmora::logging_config
