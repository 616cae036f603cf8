#include <velmora/registry/core_initializer.h>

#include <algorithm>
#include <unordered_set>

#include <velmora/config/config.h>
#include <velmora/config/exceptions_binding.h>
#include <velmora/logging/log.h>
#include <velmora/serialization/property_tree.h>
#include <velmora/support/errors.h>
#include <velmora/support/sdk_observer.h>

namespace velmora::registry {

using logging::Log;

const std::vector<std::string>& CoreInitializer::CorePropertyNames() {
    static const std::vector<std::string> names{"Data",
                                                "EngineHost",
                                                "Activity",
                                                "States",
                                                "Input",
                                                "Assets",
                                                "Adverts",
                                                "Audio",
                                                "Localization",
                                                "Plugins",
                                                "Store",
                                                "UI",
                                                "LoggerConfigurator"};
    return names;
}

// Starts with a default facade node and an empty configuration, so neither pointer is null before
// SetConfig is called.
CoreInitializer::CoreInitializer(std::string coreClassName)
    : coreClassType_(std::move(coreClassName)),
      servicesFacadeConfigNode_(std::make_shared<ServicesFacadeConfigNode>()),
      config_(std::make_shared<config::Config>()) {}

CoreInitializer::~CoreInitializer() { CoreServiceInitializer::InvalidateLookups(); }

void CoreInitializer::SetConfig(std::shared_ptr<serialization::PropertyTree> config) {
    if (auto loaded = std::dynamic_pointer_cast<config::Config>(config))
        config_ = std::move(loaded);
    else
        config_ = std::make_shared<config::Config>(config);
    servicesFacadeConfigNode_ = config_->GetDeserializedPropertyTree<ServicesFacadeConfigNode>(
        ServicesFacadeConfigNode::NodeKey);
}

// Finds nothing before CreateServices has stored the instance and nothing again once the teardown
// has finished.
std::shared_ptr<ICoreService> CoreInitializer::Property(std::string_view name) const {
    auto it = coreProperties_.find(std::string(name));
    return it == coreProperties_.end() ? nullptr : it->second;
}

void CoreInitializer::Initialize(std::function<void(bool)> callback) {
    if (isInitialized_) {
        Log::Warning("Core is already initialized. Cannot initialize it again until it's deinitialized.");
        return;
    }
    if (isInitializing_) {
        Log::Warning(
            "Core is in process of initialization. Cannot Initialize it again until current initialization process "
            "fails or until it's deinitialized.");
        return;
    }
    isInitializing_ = true;
    startUpFailed_ = false;
    initializationCallback_ = std::move(callback);
    const std::uint64_t generation = ++generation_;
    registry_ = TypeRegistry::Current();
    servicesFacadeConfigNode_ = config_->GetDeserializedPropertyTree<ServicesFacadeConfigNode>(
        ServicesFacadeConfigNode::NodeKey);

    // The remote-configuration step.
    remoteConfigHandler_.reset();
    if (const TypeInfo* t = registry_->Find(servicesFacadeConfigNode_->remoteConfigHandlerTypeName))
        remoteConfigHandler_ = registry_->Create<IRemoteConfigHandler>(*t);
    if (remoteConfigHandler_) {
        if (remoteConfigHandler_->IsAwaitable() && servicesFacadeConfigNode_->waitForRemoteConfig) {
            auto called = std::make_shared<bool>(false);
            remoteConfigHandler_->Initialize([this, generation, called] {
                if (*called) return;
                *called = true;
                InitializeServices(generation);
            });
            return;
        }
        remoteConfigHandler_->Initialize(nullptr);
    }
    InitializeServices(generation);
}

void CoreInitializer::InitializeServices(std::uint64_t generation) {
    // Checked again because the remote handler may answer after this run has ended.
    if (generation != generation_ || !isInitializing_) return;
    std::shared_ptr<serialization::PropertyTree> diagnostics;
    if (config_->ContainsPropertyTreeKey("diagnostics")) diagnostics = config_->GetPropertyTree("diagnostics");
    config::ExceptionsBinding::Initialize(diagnostics);

    // The order matters, as each step works on the list left by the one before, and the first
    // failure skips the rest. Zero is passed to Fail since no service has been initialized yet;
    // instances already created are released when the rollback finishes.
    if (!DiscoverServices() || !CheckRequiredServices() || !SortServices() || !CreateServices()) {
        Fail(0);
        return;
    }
    currentlyInitializedServiceIndex_ = 0;
    InitializeNext(generation);
}

bool CoreInitializer::DiscoverServices() {
    for (auto& i : coreServiceInitializers_) i->ClearServiceInstance();
    coreServiceInitializers_.clear();
    CoreServiceInitializer::InvalidateLookups();
    coreProperties_.clear();

    const auto services = registry_->TypesAssignableTo(std::type_index(typeid(ICoreService)));
    std::vector<const TypeInfo*> keyed;
    for (const TypeInfo* t : services)
        if (t->ServiceTypeKey()) keyed.push_back(t);

    for (const TypeInfo* t : services) {
        if (t->ServiceTypeKey()) {
            coreServiceInitializers_.push_back(
                std::make_unique<TypeConfigurableCoreServiceInitializer>(registry_, *t, config_));
            continue;
        }
        if (t->IsAbstract()) continue;
        const bool implementsKeyed = std::any_of(keyed.begin(), keyed.end(),
                                                 [&](const TypeInfo* k) { return registry_->IsAssignableTo(*t, *k); });
        if (!implementsKeyed)
            coreServiceInitializers_.push_back(std::make_unique<TypeCoreServiceInitializer>(registry_, *t));
    }
    std::erase_if(coreServiceInitializers_, [](const auto& i) { return !i->CanCreateInstance(); });
    CoreServiceInitializer::InvalidateLookups();

    const auto& names = CorePropertyNames();
    for (auto& i : coreServiceInitializers_) {
        i->ReadDependencies();
        const TypeInfo* identifying = i->ServiceIdentifyingType();
        if (identifying && !identifying->CoreProperty().empty() &&
            std::find(names.begin(), names.end(), identifying->CoreProperty()) != names.end())
            i->SetCorePropertyName(identifying->CoreProperty());
    }
    hasServiceList_ = true;
    return true;
}

// Compares addresses, which relies on the registry handing out one TypeInfo per type. An obsolete
// required type is also matched through inheritance in either direction, so a dependency on an old
// type can be met by its replacement.
bool CoreInitializer::IsMatchingDependency(const TypeRegistry& registry, const CoreServiceInitializer& initializer,
                                           const TypeInfo& required) {
    if (initializer.ServiceType() == &required || initializer.ServiceIdentifyingType() == &required) return true;
    if (!required.IsObsolete()) return false;
    const TypeInfo* identifying = initializer.ServiceIdentifyingType();
    if (!identifying) return false;
    return registry.IsAssignableTo(required, *identifying) || registry.IsAssignableTo(*identifying, required);
}

bool CoreInitializer::CheckRequiredServices() {
    bool ok = true;
    for (const auto& i : coreServiceInitializers_) {
        std::vector<std::string> missing;
        std::vector<std::pair<std::string, std::vector<std::string>>> redundant;
        for (const auto& req : i->RequiredServices()) {
            std::vector<std::string> matches;
            if (req.type)
                for (const auto& other : coreServiceInitializers_)
                    if (IsMatchingDependency(*registry_, *other, *req.type)) matches.push_back(other->ToString());
            if (matches.empty())
                missing.push_back(req.name);
            else if (matches.size() > 1)
                redundant.emplace_back(req.name, std::move(matches));
        }
        if (missing.empty() && redundant.empty()) continue;
        ok = false;
        std::string message = "Cannot Initialize Core. Services required by '" + i->ToString() +
                              "' are not set up correctly.";
        if (!missing.empty()) {
            message += "\nMissing required services: ";
            for (std::size_t k = 0; k < missing.size(); ++k) message += (k ? ", '" : "'") + missing[k] + "'";
        }
        if (!redundant.empty()) {
            message += "\nRedundant implementations found of required service types:";
            for (const auto& [type, impls] : redundant) {
                message += "\n'" + type + "': ";
                for (std::size_t k = 0; k < impls.size(); ++k) message += (k ? ", '" : "'") + impls[k] + "'";
            }
        }
        message +=
            "\nCheck Service Facade Config Node, install missing services or remove redundant implementations of services.";
        Log::Error(message);
    }
    return ok;
}

bool CoreInitializer::SortServices() {
    const std::size_t n = coreServiceInitializers_.size();
    std::vector<int> state(n, 0);  // 0 new, 1 visiting, 2 done
    std::vector<std::size_t> order;
    order.reserve(n);
    std::function<void(std::size_t)> visit = [&](std::size_t i) {
        if (state[i] == 2) return;
        if (state[i] == 1)
            throw InvalidOperationException("Cyclic dependency found on item '" +
                                            coreServiceInitializers_[i]->ToString() + "'");
        state[i] = 1;
        const auto& init = *coreServiceInitializers_[i];
        for (const auto* list : {&init.RequiredServices(), &init.InitializeAfterServices()})
            for (const auto& dep : *list) {
                if (!dep.type) continue;
                for (std::size_t j = 0; j < n; ++j)
                    if (j != i && IsMatchingDependency(*registry_, *coreServiceInitializers_[j], *dep.type)) visit(j);
            }
        state[i] = 2;
        order.push_back(i);
    };
    try {
        for (std::size_t i = 0; i < n; ++i) visit(i);
    } catch (const InvalidOperationException& e) {
        Log::Error(std::string("Core initialization failed. Cyclic dependency between services found. Details can be "
                               "found in inner exception:\n'") +
                   e.what() + "'");
        return false;
    }
    std::vector<std::unique_ptr<CoreServiceInitializer>> sorted;
    sorted.reserve(n);
    for (std::size_t i : order) sorted.push_back(std::move(coreServiceInitializers_[i]));
    coreServiceInitializers_ = std::move(sorted);
    CoreServiceInitializer::InvalidateLookups();
    return true;
}

// Creates the instances in sorted order, dependencies first. An exception ends the loop, and the
// rollback releases what was created before it.
bool CoreInitializer::CreateServices() {
    for (auto& i : coreServiceInitializers_) {
        try {
            i->CreateServiceInstance();
        } catch (const std::exception& e) {
            Log::Error(std::string(e.what()));
            return false;
        }
        // Stored at once, so a service created later can already look this one up by property
        // name. If two services carry the same name, the later one replaces the earlier.
        if (!i->CorePropertyName().empty()) coreProperties_[i->CorePropertyName()] = i->ServiceInstance();
    }
    return true;
}

// Starts one service and returns; the next starts only when this one has reported. A service that
// reports at once makes the calls nest, so stack depth grows with the number of such services.
void CoreInitializer::InitializeNext(std::uint64_t generation) {
    if (generation != generation_ || !isInitializing_) return;
    if (currentlyInitializedServiceIndex_ >= static_cast<std::int32_t>(coreServiceInitializers_.size())) {
        Finish(true);
        return;
    }
    auto& init = *coreServiceInitializers_[static_cast<std::size_t>(currentlyInitializedServiceIndex_)];
    init.Initialize([this, generation](bool success) { OnServiceInitialized(generation, success); });
}

// The configured names may be full or qualified and may refer to the implementing class or to the
// type it is identified by.
bool CoreInitializer::IsIgnoredFailure(const CoreServiceInitializer& initializer) const {
    const auto& ignored = servicesFacadeConfigNode_->ignoredInitializationFailureTypes;
    for (const TypeInfo* t : {initializer.ServiceType(), initializer.ServiceIdentifyingType()}) {
        if (!t) continue;
        for (const auto& name : ignored)
            if (name == t->FullName() || name == t->QualifiedName()) return true;
    }
    return false;
}

void CoreInitializer::OnServiceInitialized(std::uint64_t generation, bool success) {
    if (generation != generation_ || !isInitializing_) return;
    auto& init = *coreServiceInitializers_[static_cast<std::size_t>(currentlyInitializedServiceIndex_)];
    const TypeInfo* identifying = init.ServiceIdentifyingType();
    Log::InfoFormat("Initialize service of type '{0}'", identifying ? identifying->FullName() : init.ToString());
    sdk_observation::Notify(
        [&](ISdkObserver& o) { o.OnServiceStarted(identifying ? identifying->FullName() : init.ToString(), success); });
    if (success || !init.FailCoreInitializationOnServiceInitializationFail() || IsIgnoredFailure(init)) {
        ++currentlyInitializedServiceIndex_;
        InitializeNext(generation);
        return;
    }
    Log::ErrorFormat("Core initialization failed. Service that failed to initialize is '{0}'", init.ToString());
    Fail(static_cast<std::size_t>(currentlyInitializedServiceIndex_) + 1);
}

// isInitializing_ stays true during the rollback, so a new start-up is refused until Finish has
// run. rollingBack_ is what leads the shared teardown path to Finish(false).
void CoreInitializer::Fail(std::size_t started) {
    rollingBack_ = true;
    DeinitializeNext(generation_, std::min(started, coreServiceInitializers_.size()));
}

void CoreInitializer::Finish(bool success) {
    Log::InfoFormat("'{0}' initialization finished with {1}.", coreClassType_, success ? "success" : "failure");
    isInitializing_ = false;
    isInitialized_ = success;
    startUpFailed_ = !success;
    currentlyInitializedServiceIndex_ = 0;
    // The flags are final and the member is emptied before the call, so the callback may start
    // another run and store a new callback without losing it.
    if (auto cb = std::exchange(initializationCallback_, nullptr)) cb(success);
}

// Accepted after a failed start-up too, where it only resets the state and reports completion. On
// false the callback is dropped uncalled.
bool CoreInitializer::Deinitialize(std::function<void()> callback) {
    if (!isInitialized_ && !startUpFailed_) {
        Log::Warning("Cannot start deinitialization process until Core is initialized.");
        return false;
    }
    if (isDeinitializing_) {
        Log::Warning(
            "Core is being deinitialized. Cannot start another deinitialization process until current one is finished.");
        return false;
    }
    isDeinitializing_ = true;
    deinitializationCallback_ = std::move(callback);
    // A new generation makes replies still pending from the start-up stale.
    const std::uint64_t generation = ++generation_;
    // After a failed start-up nothing is left running.
    DeinitializeNext(generation, startUpFailed_ ? 0 : coreServiceInitializers_.size());
    return true;
}

// The second argument counts the services still to be taken down, so 3 handles index 2 next and 0
// means the list is done. Counting down takes dependents before what they depend on.
void CoreInitializer::DeinitializeNext(std::uint64_t generation, std::size_t remaining) {
    if (generation != generation_) return;
    if (remaining == 0) {
        auto finish = [this, generation] {
            if (generation == generation_) FinishDeinitialization();
        };
        // The handler was started before the services and so goes last, when none of them needs it
        // any more.
        if (remoteConfigHandler_) {
            auto called = std::make_shared<bool>(false);
            remoteConfigHandler_->Deinitialize([finish, called] {
                if (*called) return;
                *called = true;
                finish();
            });
        } else {
            finish();
        }
        return;
    }
    auto& init = *coreServiceInitializers_[remaining - 1];
    const TypeInfo* identifying = init.ServiceIdentifyingType();
    // A failed start-up names only the services it actually started.
    if (!rollingBack_ || (init.ServiceInstance() && init.ServiceInstance()->IsInitialized()))
        Log::InfoFormat("Deinitialize service of type '{0}'", identifying ? identifying->FullName() : init.ToString());
    // The next step waits for this callback, so a service is fully down before the one it depends
    // on begins.
    init.Deinitialize([this, generation, remaining] { DeinitializeNext(generation, remaining - 1); });
}

// Releases the instances but keeps the list of initializers, so lookups after a teardown still
// walk it and find no instance.
void CoreInitializer::FinishDeinitialization() {
    for (auto& i : coreServiceInitializers_) i->ClearServiceInstance();
    coreProperties_.clear();
    remoteConfigHandler_.reset();
    // A rollback ends here and answers the start-up callback. The teardown callback and flags
    // below belong to a requested teardown.
    if (std::exchange(rollingBack_, false)) {
        Finish(false);
        return;
    }
    Log::InfoFormat("Deinitializing Core class of type '{0}'", coreClassType_);
    isInitialized_ = false;
    isDeinitializing_ = false;
    startUpFailed_ = false;
    // Called last, with all flags cleared, so the callback can start the core again right away.
    if (auto cb = std::exchange(deinitializationCallback_, nullptr)) cb();
}

}  // namespace velmora::registry
