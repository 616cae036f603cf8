#pragma once
// The automatic start: run-on-load hooks that prepare the process and start
// the registry when "servicesFacade/initializeCoreAutomatically" holds.
#include <velmora/registry/core.h>
#include <velmora/support/type_registry.h>

namespace velmora::platform::engine {
class Engine;
}

namespace velmora::registry {

// The registry's own types: the service base types, IRemoteConfigHandler
// and the engine host service.
TypeCatalogue CoreCatalogue();

// Installs a type registry of `catalogue` (plus CoreCatalogue()) as the
// process-wide registry at once, and registers, in this order, the engine's
// run-on-load hooks "ThreadUtility.SetMainThreadId",
// "Application.CacheRuntimeValues" and "Core": the last creates the registry
// initializer, loads the configuration from `configProvider` (none: the
// document "Core/config" through ConfigTools) and, unless the configuration
// turns it off, calls Core::Initialize(). A malformed document stops the
// start-up with the reader's message on the console.
void RegisterCoreStartup(platform::engine::Engine& engine, const TypeCatalogue& catalogue,
                         Core::ConfigProvider configProvider = nullptr);

// Registers the registry's node types ("servicesFacade", "diagnostics") in the
// ConfigNodeCatalogue.
void RegisterCoreConfigNodes();

}  // namespace velmora::registry
