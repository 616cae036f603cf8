/*
 * Sets up what the registry needs before services can start and hooks its launch into the engine.
 * Node types and the type registry are installed at once, while the thread id, application values
 * and configuration wait for the engine's process-start phase. The last hook loads the
 * configuration and only then decides whether to initialize the core.
 */
#include <velmora/registry/core_startup.h>

#include <velmora/config/config_node_catalogue.h>
#include <velmora/foundation/application.h>
#include <velmora/foundation/thread_utility.h>
#include <velmora/platform/engine/console.h>
#include <velmora/platform/engine/engine.h>
#include <velmora/registry/async_core_service.h>
#include <velmora/registry/diagnostics_config.h>
#include <velmora/registry/engine_host_service.h>
#include <velmora/registry/services_facade_config_node.h>

namespace velmora::registry {

using platform::engine::Engine;
using platform::engine::RunOnLoadPhase;

TypeCatalogue CoreCatalogue() {
    TypeCatalogue c;
    c.AddInterface<ICoreServiceBase>("Velmora.ICoreServiceBase, Core");
    c.AddInterface<ICoreService>("Velmora.ICoreService, Core").Implements<ICoreServiceBase>();
    c.Add<CoreService>("Velmora.CoreService, Core").Implements<ICoreService>();
    c.AddInterface<IAsyncCoreService>("Velmora.IAsyncCoreService, Core").Implements<ICoreService>();
    c.Add<AsyncCoreService>("Velmora.AsyncCoreService, Core").Implements<IAsyncCoreService>();
    c.AddInterface<IRemoteConfigHandler>("Velmora.IRemoteConfigHandler, Core");
    // The only interface marked as identifying in this catalogue, so the base search from
    // EngineHostService ends here although CoreService is also one of its bases.
    c.AddInterface<IEngineHostService>("Velmora.IEngineHostService, Core")
        .Implements<ICoreService>()
        .ServiceIdentifyingType()
        .CoreProperty("EngineHost");
    c.Add<EngineHostService>("Velmora.EngineHostService, Core")
        .DerivesFrom<CoreService>()
        .Implements<IEngineHostService>();
    return c;
}

void RegisterCoreConfigNodes() {
    config::ConfigNodeCatalogue::Register<ServicesFacadeConfigNode>();
    config::ConfigNodeCatalogue::Register<DiagnosticsConfig>();
}

void RegisterCoreStartup(Engine& engine, const TypeCatalogue& catalogue, Core::ConfigProvider configProvider) {
    // Done before the hooks are registered, so the node types are known by the time the last hook
    // loads the configuration.
    RegisterCoreConfigNodes();
    TypeRegistry::Install(std::make_shared<TypeRegistry>(CoreCatalogue() + catalogue));
    engine.RegisterRunOnLoad(RunOnLoadPhase::ProcessStart, "ThreadUtility.SetMainThreadId",
                             [] { foundation::ThreadUtility::SetMainThreadId(); });
    // The engine is captured by reference and must still exist when the hook runs.
    engine.RegisterRunOnLoad(RunOnLoadPhase::ProcessStart, "Application.CacheRuntimeValues", [&engine] {
        const auto& app = engine.App();
        foundation::Application::CacheRuntimeValues(foundation::ApplicationPaths{
            app.dataPath, app.persistentDataPath, app.temporaryCachePath, app.streamingAssetsPath, app.isBatchMode});
    });
    engine.RegisterRunOnLoad(RunOnLoadPhase::ProcessStart, "Core", [provider = std::move(configProvider)] {
        Core::SetConfigProvider(provider);
        // Called for its effect: the initializer has to exist before the configuration is loaded
        // into it.
        Core::Initializer();
        try {
            Core::LoadConfig();
        } catch (const std::exception& e) {
            platform::engine::debug::LogError(
                std::string("Core start-up stopped: the configuration cannot be loaded: ") + e.what());
            // Leaves before the automatic start, which would need the configuration that failed to
            // load.
            return;
        }
        // When the flag is off, the configuration stays loaded and Core::Initialize is left to
        // other code.
        if (Core::Initializer().ServicesFacadeConfig().initializeCoreAutomatically) Core::Initialize();
    });
}

}  // namespace velmora::registry
