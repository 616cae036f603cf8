#pragma once
// The static registry facade. Lookups, start-up, teardown and every event run
// on the engine's main thread.
//
//   if (auto consent = Core::GetService<IConsentService>()) consent->...;
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <typeindex>

#include "registry/core_initializer.h"
#include "registry/core_service.h"
#include "registry/remote_config_handler.h"
#include "support/event.h"
#include "support/type_registry.h"

namespace velmora::serialization {
class PropertyTree;
}
namespace velmora::config {
class Config;
}

namespace velmora::registry {

class IEngineHostService;

// Optional hooks of the state service (the "States" property).
class ICoreStatesHook {
public:
    virtual ~ICoreStatesHook() = default;
    virtual void OnCoreInitialized() = 0;
    virtual void OnCoreDeinitializing() = 0;
};

class Core {
public:
    static constexpr const char* TypeName = "Velmora.Core";
    using ConfigProvider = std::function<std::shared_ptr<serialization::PropertyTree>()>;

    // Creates the initializer on first use.
    static CoreInitializer& Initializer();
    // Where the local configuration comes from (loaded by Initialize and
    // LoadConfig); without a provider it is ConfigTools::LoadConfig(), the
    // document "Core/config" with its stored patch. LoadConfig raises the
    // reader's InvalidJsonFormatException for a malformed document.
    static void SetConfigProvider(ConfigProvider provider);
    static void LoadConfig();
    static std::shared_ptr<config::Config> Config();
    // Called once the start-up succeeded while the loaded document differs
    // from the one built into the program (ConfigTools::IsConfigFileUnchanged
    // is false); the plugins service sends "core_config_hash_mismatch" there.
    static void SetConfigHashMismatchHandler(std::function<void()> handler);

    // Starts the start-up; does nothing (and drops the callback) when already
    // initialized or initializing.
    static void Initialize(std::function<void(bool success)> callback = nullptr);
    // Teardown in reverse order; refused with a warning when not initialized
    // (a failed start-up counts as initialized: it was torn down already) or
    // while another teardown runs (the callback is then not called). Called
    // from a WillDeinitialize subscriber, it joins the teardown being
    // announced; its callback runs when that teardown ends.
    static void Deinitialize(std::function<void()> callback = nullptr);
    static void ShutDown(std::function<void()> callback = nullptr);

    static bool IsInitialized();
    static bool IsInitializing();
    static bool IsDeinitializing();
    static bool IsShuttingDown();

    static Event<>& WillInitialize();
    static Event<>& InitializationSucceeded();
    static Event<>& InitializationFailed();
    static Event<>& WillDeinitialize();
    static Event<>& Deinitialized();

    // The instance of the first service, in registry order, whose class is T
    // or derives from / implements T; nullptr when none matches or before the
    // service list exists. Returned whether or not it finished initializing.
    template <class T>
    static std::shared_ptr<T> GetService() {
        auto registry = TypeRegistry::Current();
        for (const auto& init : Initializer().ServiceInitializers()) {
            const TypeInfo* type = init->ServiceType();
            const auto& instance = init->ServiceInstance();
            const bool matches = (type && registry->IsAssignableTo(*type, std::type_index(typeid(T)))) ||
                                 (instance && dynamic_cast<T*>(instance.get()));
            if (matches) return std::dynamic_pointer_cast<T>(instance);
        }
        return nullptr;
    }

    // Core properties by name ("Assets", "EngineHost", ...): the created
    // instance whose identifying type names that property, or nullptr.
    static std::shared_ptr<ICoreService> Property(std::string_view name);
    template <class T>
    static std::shared_ptr<T> Property(std::string_view name) {
        return std::dynamic_pointer_cast<T>(Property(name));
    }
    static std::shared_ptr<IEngineHostService> EngineHost();
    static std::shared_ptr<IRemoteConfigHandler> RemoteConfigHandler();
};

}  // namespace velmora::registry
