#pragma once
// The static registry facade. Lookups, start-up, teardown and every event run
// on the engine's main thread.
//
//   if (auto consent = Core::GetService<IConsentService>()) consent->...;
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

#include <velmora/registry/core_initializer.h>
#include <velmora/registry/core_service.h>
#include <velmora/registry/remote_config_handler.h>
#include <velmora/support/event.h>
#include <velmora/support/type_registry.h>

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
    // The position found is kept per thread until the service list, a
    // service instance or the installed type registry changes.
    template <class T>
    static std::shared_ptr<T> GetService() {
        struct Found {
            std::uint64_t lookups = ~std::uint64_t{0};
            std::uint64_t types = ~std::uint64_t{0};
            std::ptrdiff_t index = -1;
        };
        thread_local Found found;
        const auto& inits = Initializer().ServiceInitializers();
        const std::uint64_t lookups = CoreServiceInitializer::LookupGeneration();
        const std::uint64_t types = TypeRegistry::InstallGeneration();
        if (found.lookups != lookups || found.types != types) found = {lookups, types, FindService<T>(inits)};
        if (found.index < 0 || static_cast<std::size_t>(found.index) >= inits.size()) return nullptr;
        return std::dynamic_pointer_cast<T>(inits[static_cast<std::size_t>(found.index)]->ServiceInstance());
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

private:
    template <class T>
    static std::ptrdiff_t FindService(const std::vector<std::unique_ptr<CoreServiceInitializer>>& inits) {
        auto registry = TypeRegistry::Current();
        for (std::size_t i = 0; i < inits.size(); ++i) {
            const TypeInfo* type = inits[i]->ServiceType();
            const auto& instance = inits[i]->ServiceInstance();
            const bool matches = (type && registry->IsAssignableTo(*type, std::type_index(typeid(T)))) ||
                                 (instance && dynamic_cast<T*>(instance.get()));
            if (matches) return static_cast<std::ptrdiff_t>(i);
        }
        return -1;
    }
};

}  // namespace velmora::registry
