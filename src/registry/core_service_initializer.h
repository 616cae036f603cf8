#pragma once
// Per-service initializers: which class to create, under which type it is
// known, what it needs first, and its initialization and teardown.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <velmora/registry/async_core_service.h>
#include <velmora/registry/core_service.h>
#include <velmora/support/event.h>
#include <velmora/support/type_registry.h>

namespace velmora::serialization {
class PropertyTree;
}

namespace velmora::registry {

// A dependency named by a service; `type` is null when the name does not resolve.
struct ServiceTypeRef {
    std::string name;
    const TypeInfo* type = nullptr;
};

class CoreServiceInitializer {
public:
    // Changes whenever a service list, a service's type or a service instance
    // changes, so that Core::GetService may keep what it found until then.
    static std::uint64_t LookupGeneration() noexcept;
    static void InvalidateLookups() noexcept;

    virtual ~CoreServiceInitializer();
    CoreServiceInitializer(const CoreServiceInitializer&) = delete;
    CoreServiceInitializer& operator=(const CoreServiceInitializer&) = delete;

    // The class to instantiate (null when it cannot be resolved).
    virtual const TypeInfo* ServiceType() const = 0;
    // The type under which the service is known.
    virtual const TypeInfo* ServiceIdentifyingType() const = 0;
    // Initializes the created instance; the callback receives the outcome
    // (now or, for an asynchronous service, later).
    virtual void Initialize(std::function<void(bool)> callback);
    // Raises InvalidOperationException when the class is no implementation
    // of the identifying type or cannot be created.
    virtual void CreateServiceInstance();
    virtual void ClearServiceInstance();
    // The service class's full name.
    virtual std::string ToString() const;

    // Tears the instance down; the callback runs once it is done (at once
    // for an instance that is not initialized).
    void Deinitialize(std::function<void()> callback);

    bool CanCreateInstance() const { return ServiceType() != nullptr; }
    std::optional<velmora::ServiceInitializationConfiguration> ServiceInitializationConfiguration() const;
    bool FailCoreInitializationOnServiceInitializationFail() const;

    const std::shared_ptr<ICoreService>& ServiceInstance() const { return serviceInstance_; }
    IAsyncCoreService* AsyncService() const { return asyncService_; }
    bool IsServiceInitialized() const { return isServiceInitialized_; }

    // Name of the Core property that receives the instance ("" for none).
    const std::string& CorePropertyName() const { return corePropertyName_; }
    void SetCorePropertyName(std::string name) { corePropertyName_ = std::move(name); }

    // Reads the required and initialize-after types of the service class
    // (and of its identifying type), resolving them by name.
    void ReadDependencies();
    const std::vector<ServiceTypeRef>& RequiredServices() const { return requiredServices_; }
    const std::vector<ServiceTypeRef>& InitializeAfterServices() const { return initializeAfterServices_; }

protected:
    explicit CoreServiceInitializer(std::shared_ptr<const TypeRegistry> registry) : registry_(std::move(registry)) {}
    const TypeRegistry& Registry() const { return *registry_; }

private:
    void Complete(bool success);

    std::shared_ptr<const TypeRegistry> registry_;
    std::function<void(bool)> initializeCallback_;
    std::function<void()> deinitializeCallback_;
    std::shared_ptr<ICoreService> serviceInstance_;
    IAsyncCoreService* asyncService_ = nullptr;
    std::vector<ScopedSubscription> asyncSubscriptions_;
    std::string corePropertyName_;
    std::vector<ServiceTypeRef> requiredServices_;
    std::vector<ServiceTypeRef> initializeAfterServices_;
    bool isServiceInitialized_ = false;
};

// For a service interface whose implementation is named in the configuration.
class TypeConfigurableCoreServiceInitializer final : public CoreServiceInitializer {
public:
    // Resolves the class: the name configured at the interface's TypeKey,
    // else its DefaultType. A configured name that does not resolve is
    // logged as an error and leaves ServiceType null.
    TypeConfigurableCoreServiceInitializer(std::shared_ptr<const TypeRegistry> registry,
                                           const TypeInfo& serviceIdentifyingType,
                                           std::shared_ptr<const serialization::PropertyTree> config);
    const TypeInfo* ServiceType() const override { return serviceType_; }
    const TypeInfo* ServiceIdentifyingType() const override { return serviceIdentifyingType_; }

private:
    const TypeInfo* serviceType_ = nullptr;
    const TypeInfo* serviceIdentifyingType_;
    std::shared_ptr<const serialization::PropertyTree> config_;
};

// For a concrete service class; it is known under its first interface marked
// as identifying type, or under the class itself.
class TypeCoreServiceInitializer final : public CoreServiceInitializer {
public:
    TypeCoreServiceInitializer(std::shared_ptr<const TypeRegistry> registry, const TypeInfo& serviceType);
    const TypeInfo* ServiceType() const override { return serviceType_; }
    const TypeInfo* ServiceIdentifyingType() const override { return serviceIdentifyingType_; }

private:
    const TypeInfo* serviceType_;
    const TypeInfo* serviceIdentifyingType_;
};

}  // namespace velmora::registry
