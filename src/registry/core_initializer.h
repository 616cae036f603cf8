#pragma once
// Discovers the registry services of the running type registry, orders them
// by their required and initialize-after types, creates them, initializes
// them one at a time and tears them down in reverse order. Main thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <velmora/registry/core_service_initializer.h>
#include <velmora/registry/remote_config_handler.h>
#include <velmora/registry/services_facade_config_node.h>

namespace velmora::serialization {
class PropertyTree;
}
namespace velmora::config {
class Config;
}

namespace velmora::registry {

class CoreInitializer {
public:
    // The Core properties: one slot per well-known service interface. A type
    // names its slot with TypeBuilder::CoreProperty.
    static const std::vector<std::string>& CorePropertyNames();

    explicit CoreInitializer(std::string coreClassName);
    ~CoreInitializer();
    CoreInitializer(const CoreInitializer&) = delete;
    CoreInitializer& operator=(const CoreInitializer&) = delete;

    // The callback receives the outcome; it is not called when the call is
    // refused (already initialized or initializing).
    void Initialize(std::function<void(bool)> callback);
    // Refused (with a warning, callback not called) unless initialized, or
    // after a failed start-up, and no teardown runs. Returns whether the
    // teardown started. A failed start-up has already torn down what it
    // started, so the teardown after it only finishes.
    bool Deinitialize(std::function<void()> callback);
    bool CanDeinitialize() const { return (isInitialized_ || startUpFailed_) && !isDeinitializing_; }

    bool IsInitialized() const { return isInitialized_; }
    bool IsInitializing() const { return isInitializing_; }
    bool IsDeinitializing() const { return isDeinitializing_; }

    // The configuration the next start-up reads (an empty one when unset); a
    // plain tree is wrapped in a Config sharing its members.
    void SetConfig(std::shared_ptr<serialization::PropertyTree> config);
    const std::shared_ptr<config::Config>& Config() const { return config_; }
    const ServicesFacadeConfigNode& ServicesFacadeConfig() const { return *servicesFacadeConfigNode_; }

    // Empty until the services are discovered.
    const std::vector<std::unique_ptr<CoreServiceInitializer>>& ServiceInitializers() const {
        return coreServiceInitializers_;
    }
    bool HasServiceList() const { return hasServiceList_; }
    const std::shared_ptr<IRemoteConfigHandler>& RemoteConfigHandler() const { return remoteConfigHandler_; }
    std::shared_ptr<ICoreService> Property(std::string_view name) const;

    // The matching rule of dependencies.
    static bool IsMatchingDependency(const TypeRegistry& registry, const CoreServiceInitializer& initializer,
                                     const TypeInfo& required);

private:
    void InitializeServices(std::uint64_t generation);
    bool DiscoverServices();
    bool CheckRequiredServices();
    bool SortServices();
    bool CreateServices();
    void InitializeNext(std::uint64_t generation);
    void OnServiceInitialized(std::uint64_t generation, bool success);
    void Finish(bool success);
    // A failed start-up tears down, in reverse order, the services it started
    // (the first `started` ones) and the remote-configuration handler, then
    // reports the failure.
    void Fail(std::size_t started);
    void DeinitializeNext(std::uint64_t generation, std::size_t remaining);
    void FinishDeinitialization();
    bool IsIgnoredFailure(const CoreServiceInitializer& initializer) const;

    std::string coreClassType_;
    std::shared_ptr<const TypeRegistry> registry_;
    std::shared_ptr<IRemoteConfigHandler> remoteConfigHandler_;
    std::vector<std::unique_ptr<CoreServiceInitializer>> coreServiceInitializers_;
    std::function<void(bool)> initializationCallback_;
    std::function<void()> deinitializationCallback_;
    std::int32_t currentlyInitializedServiceIndex_ = 0;
    std::unordered_map<std::string, std::shared_ptr<ICoreService>> coreProperties_;
    std::shared_ptr<ServicesFacadeConfigNode> servicesFacadeConfigNode_;
    std::shared_ptr<config::Config> config_;
    bool hasServiceList_ = false;
    bool isInitialized_ = false;
    bool isInitializing_ = false;
    bool isDeinitializing_ = false;
    bool rollingBack_ = false;    // a failed start-up is tearing down
    bool startUpFailed_ = false;  // the last start-up failed; nothing runs
    // Advances with every start-up and teardown; late callbacks of an older
    // one are ignored.
    std::uint64_t generation_ = 0;
};

}  // namespace velmora::registry
