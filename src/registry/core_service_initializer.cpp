/*
 * Turns type metadata into a running service and carries it through start and teardown. The
 * derived constructors pick the class and the type it is known under; CreateServiceInstance then
 * builds the object, and Initialize reports its outcome through one stored callback. Synchronous
 * and asynchronous services both end in Complete, the latter through event subscriptions made at
 * creation. A process-wide counter is raised when a type or instance changes, so cached lookups
 * can be recognised as stale.
 */
#include <velmora/registry/core_service_initializer.h>

#include <atomic>

#include <functional>

#include <velmora/logging/log.h>
#include <velmora/registry/services_facade_config_node.h>
#include <velmora/serialization/property_tree.h>
#include <velmora/support/errors.h>
#include <velmora/support/sdk_observer.h>

namespace velmora::registry {

using logging::Log;

CoreServiceInitializer::~CoreServiceInitializer() = default;

std::string CoreServiceInitializer::ToString() const {
    if (const TypeInfo* t = ServiceType()) return t->FullName();
    if (const TypeInfo* t = ServiceIdentifyingType()) return t->FullName();
    return {};
}

std::optional<ServiceInitializationConfiguration> CoreServiceInitializer::ServiceInitializationConfiguration() const {
    // The class's own setting wins; an interface may carry it for all its implementations.
    if (const TypeInfo* t = ServiceType(); t && t->ServiceInitializationConfiguration())
        return t->ServiceInitializationConfiguration();
    if (const TypeInfo* t = ServiceIdentifyingType(); t && t->ServiceInitializationConfiguration())
        return t->ServiceInitializationConfiguration();
    return std::nullopt;
}

// With no configuration on either type the answer is false, so a failing service does not fail the
// core unless metadata asks for it.
bool CoreServiceInitializer::FailCoreInitializationOnServiceInitializationFail() const {
    const auto c = ServiceInitializationConfiguration();
    return c && c->failCoreInitializationOnServiceInitializationFail;
}

// Starts from empty lists, so a repeated call does not accumulate entries. Entries of the class
// come before those of its identifying type.
void CoreServiceInitializer::ReadDependencies() {
    requiredServices_.clear();
    initializeAfterServices_.clear();
    auto add = [&](std::vector<ServiceTypeRef>& out, const TypeRef& ref) {
        const TypeInfo* t = registry_->Resolve(ref);
        const std::string name = t ? t->FullName() : ref.name;
        // Resolved types are compared by pointer and unresolved ones by name. A dependency listed
        // on both the class and its interface is therefore stored once, and an unresolved one is
        // kept with a null type.
        for (const auto& existing : out)
            if ((t && existing.type == t) || (!t && !existing.type && existing.name == name)) return;
        out.push_back({name, t});
    };
    for (const TypeInfo* source : {ServiceType(), ServiceIdentifyingType()}) {
        if (!source) continue;
        for (const auto& r : source->RequiredServices()) add(requiredServices_, r);
        for (const auto& r : source->InitializeAfterServices()) add(initializeAfterServices_, r);
    }
}

namespace {
std::atomic<std::uint64_t>& LookupCounter() {
    // A function-local static is constructed on first use, so code running during static
    // initialization can already call this.
    static std::atomic<std::uint64_t> counter{0};
    return counter;
}
}  // namespace

std::uint64_t CoreServiceInitializer::LookupGeneration() noexcept {
    // Pairs with the release half of the increment below: a thread that reads the new number also
    // sees what was written before it was raised.
    return LookupCounter().load(std::memory_order_acquire);
}
void CoreServiceInitializer::InvalidateLookups() noexcept { LookupCounter().fetch_add(1, std::memory_order_acq_rel); }

void CoreServiceInitializer::CreateServiceInstance() {
    const TypeInfo* type = ServiceType();
    const TypeInfo* identifying = ServiceIdentifyingType();
    auto notAnImplementation = [&] {
        return InvalidOperationException(
            "'" + (type ? type->FullName() : std::string()) + "' is not an implementation of '" +
            (identifying ? identifying->FullName() : std::string()) + "'. Invalid 'Services Facade Config'.");
    };
    // The null checks must come first because the later tests dereference both types. A throw here
    // leaves an existing instance untouched.
    if (!type || !identifying || !type->CanCreate() || !registry_->IsAssignableTo(*type, *identifying))
        throw notAnImplementation();
    auto raw = type->CreateRaw();
    // ICoreService can be a virtual base, as it is for IEngineHostService, so its address may
    // differ from the object's own. The registry converts the pointer before the cast.
    auto service = std::static_pointer_cast<ICoreService>(
        registry_->Upcast(raw, *type, std::type_index(typeid(ICoreService))));
    if (!service) throw notAnImplementation();
    serviceInstance_ = std::move(service);
    // Raised after the new instance is stored, so a lookup that sees the new number does not pick
    // up the old instance.
    InvalidateLookups();
    isServiceInitialized_ = false;
    asyncSubscriptions_.clear();
    // Null for a synchronous service; this pointer selects the path in Initialize and
    // Deinitialize. It owns nothing and is valid only while serviceInstance_ holds the object.
    asyncService_ = dynamic_cast<IAsyncCoreService*>(serviceInstance_.get());
    if (asyncService_) {
        asyncSubscriptions_.emplace_back(
            asyncService_->InitializationSucceeded().Subscribe([this] { Complete(true); }));
        asyncSubscriptions_.emplace_back(asyncService_->InitializationFailed().Subscribe([this] { Complete(false); }));
        asyncSubscriptions_.emplace_back(asyncService_->Deinitialized().Subscribe([this] {
            isServiceInitialized_ = false;
            // The callback is taken out before it is called, so it runs once even if the event is
            // raised again, and it may start a new Deinitialize from inside.
            if (auto cb = std::exchange(deinitializeCallback_, nullptr)) cb();
        }));
    }
}

void CoreServiceInitializer::ClearServiceInstance() {
    // The handlers capture this object and belong to the instance's events, so they are dropped
    // while the instance is still held. Pending callbacks are discarded below without being
    // called.
    asyncSubscriptions_.clear();
    asyncService_ = nullptr;
    serviceInstance_.reset();
    InvalidateLookups();
    isServiceInitialized_ = false;
    initializeCallback_ = nullptr;
    deinitializeCallback_ = nullptr;
}

void CoreServiceInitializer::Complete(bool success) {
    // The flag is set first so that the callback already sees the result. A second completion
    // finds no callback: if a service raises InitializationFailed and then throws, the event
    // reports false and the catch block's call only sets the flag again.
    isServiceInitialized_ = success;
    if (auto cb = std::exchange(initializeCallback_, nullptr)) cb(success);
}

void CoreServiceInitializer::Initialize(std::function<void(bool)> callback) {
    // Stored before any check because every outcome below, even an immediate one, is delivered
    // through Complete.
    initializeCallback_ = std::move(callback);
    if (!serviceInstance_) {
        Complete(false);
        return;
    }
    if (serviceInstance_->IsInitialized()) {
        Complete(true);
        return;
    }
    const std::string name = ServiceIdentifyingType() ? ServiceIdentifyingType()->FullName() : ToString();
    if (asyncService_) {
        Log::InfoFormat("Will initialize service asynchronously: {0}", name);
        sdk_observation::Notify([&](ISdkObserver& o) { o.OnServiceStarting(name); });
        try {
            // Returning from this call says nothing about the outcome; the subscribed events
            // deliver it, possibly before the call returns.
            serviceInstance_->Initialize();
        } catch (...) {
            Log::ErrorFormat("Service '{0}' raised an error while initializing: {1}", ToString(),
                             DescribeException(std::current_exception()));
            // After a throw no event may follow, so the failure is reported here to keep the
            // caller from waiting.
            Complete(false);
        }
        return;
    }
    // Only the log line is left out for this class; observers are still notified.
    if (!ServiceType() || ServiceType()->Name() != "EditorLoggerConfiguratorService")
        Log::InfoFormat("Will initialize service synchronously: {0}", name);
    sdk_observation::Notify([&](ISdkObserver& o) { o.OnServiceStarting(name); });
    bool ok = false;
    try {
        serviceInstance_->Initialize();
        // Returning without an exception is not enough: a service that does not call itself
        // initialized counts as failed.
        ok = serviceInstance_->IsInitialized();
    } catch (...) {
        Log::ErrorFormat("Service '{0}' raised an error while initializing: {1}", ToString(),
                         DescribeException(std::current_exception()));
    }
    // Kept outside the try block so that an exception from the callback is not logged as an error
    // of the service.
    Complete(ok);
}

void CoreServiceInitializer::Deinitialize(std::function<void()> callback) {
    if (!serviceInstance_ || !serviceInstance_->IsInitialized()) {
        isServiceInitialized_ = false;
        if (callback) callback();
        return;
    }
    if (asyncService_) {
        // Stored before the call, since the service may raise Deinitialized from within it.
        deinitializeCallback_ = callback ? std::move(callback) : [] {};
        try {
            serviceInstance_->Deinitialize();
        } catch (...) {
            Log::ErrorFormat("Service '{0}' raised an error while deinitializing: {1}", ToString(),
                             DescribeException(std::current_exception()));
            if (auto cb = std::exchange(deinitializeCallback_, nullptr)) cb();
        }
        return;
    }
    try {
        serviceInstance_->Deinitialize();
    } catch (...) {
        Log::ErrorFormat("Service '{0}' raised an error while deinitializing: {1}", ToString(),
                         DescribeException(std::current_exception()));
    }
    // A synchronous service counts as down even when its teardown threw, and the caller is still
    // told that it ended.
    isServiceInitialized_ = false;
    if (callback) callback();
}

TypeConfigurableCoreServiceInitializer::TypeConfigurableCoreServiceInitializer(
    std::shared_ptr<const TypeRegistry> registry, const TypeInfo& serviceIdentifyingType,
    std::shared_ptr<const serialization::PropertyTree> config)
    : CoreServiceInitializer(std::move(registry)),
      serviceIdentifyingType_(&serviceIdentifyingType),
      config_(std::move(config)) {
    const auto& key = serviceIdentifyingType.ServiceTypeKey();
    // Without a key the class stays null: CanCreateInstance is false and CreateServiceInstance
    // throws.
    if (!key) {
        Log::ErrorFormat("Cannot Initialize Service of type {0}. No 'ServiceTypeKeyAttribute' found on it.",
                         serviceIdentifyingType.FullName());
        return;
    }
    std::string configured;
    if (config_ && !key->typeKey.empty()) {
        // The key is tried as a full path first. A key without a slash, such as "logger", is then
        // tried below ServicesConfigPath, ending in "/logger"; one with a slash is not retried.
        if (config_->ContainsPropertyKey(key->typeKey)) {
            configured = config_->GetProperty(key->typeKey, "");
        } else if (key->typeKey.find('/') == std::string::npos) {
            const std::string path = std::string(ServicesFacadeConfigNode::ServicesConfigPath) + "/" + key->typeKey;
            if (config_->ContainsPropertyKey(path)) configured = config_->GetProperty(path, "");
        }
    }
    // An absent property and an empty value both fall through to the default type. A configured
    // name that fails to resolve does not, so a wrong setting is not hidden by the default.
    if (!configured.empty()) {
        serviceType_ = Registry().Find(configured);
        InvalidateLookups();
        if (!serviceType_)
            Log::ErrorFormat(
                "The reflected type {0} was not found in Assembly. This might have happened because of namespace "
                "change. Please verify your 'Services Facade Config'",
                configured);
        return;
    }
    serviceType_ = Registry().Find(key->defaultType);
    InvalidateLookups();
}

namespace {
// Depth-first search: a base is tested, then its own bases, before the next sibling. If the first
// base leads to a marked interface X and the second base is a marked Y, X wins.
const TypeInfo* FirstIdentifyingInterface(const TypeRegistry& registry, const TypeInfo& type, int depth) {
    // Bounds the recursion, so a cycle in the registered bases ends with no result instead of
    // exhausting the stack.
    if (depth > 64) return nullptr;
    for (const auto& base : type.Bases()) {
        const TypeInfo* b = registry.Find(base.type);
        // An unregistered base is skipped together with whatever lies above it.
        if (!b) continue;
        if (b->IsInterface() && b->IsServiceIdentifyingType()) return b;
        if (const TypeInfo* deeper = FirstIdentifyingInterface(registry, *b, depth + 1)) return deeper;
    }
    return nullptr;
}
}  // namespace

TypeCoreServiceInitializer::TypeCoreServiceInitializer(std::shared_ptr<const TypeRegistry> registry,
                                                       const TypeInfo& serviceType)
    : CoreServiceInitializer(std::move(registry)), serviceType_(&serviceType) {
    const TypeInfo* identifying = FirstIdentifyingInterface(Registry(), serviceType, 0);
    // Falling back to the class keeps the identifying type non-null for this kind of initializer.
    serviceIdentifyingType_ = identifying ? identifying : &serviceType;
}

}  // namespace velmora::registry
