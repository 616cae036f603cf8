#include <velmora/registry/core_service.h>

#include <typeinfo>

#include <velmora/logging/log.h>
#include <velmora/registry/async_core_service.h>
#include <velmora/support/type_registry.h>

namespace velmora::registry {

using logging::Log;

std::string ServiceTypeName(const ICoreServiceBase& service) {
    if (const TypeInfo* t = TypeRegistry::Current()->Find(std::type_index(typeid(service)))) return t->FullName();
    return typeid(service).name();
}

void CoreService::Initialize() {
    if (isInitialized_) {
        Log::WarningFormat("Cannot initialize service of type '{0}'. It's already initialized.",
                           ServiceTypeName(*this));
        return;
    }
    OnInitialize();
    isInitialized_ = true;
}

void CoreService::Deinitialize() {
    if (!isInitialized_) {
        Log::WarningFormat("Cannot deinitialize service of type '{0}'. It is not initialized.", ServiceTypeName(*this));
        return;
    }
    // A hook that throws skips the next line, so the service still counts as initialized and
    // Deinitialize can be called again.
    OnDeinitialize();
    isInitialized_ = false;
}

// A completion callback that arrives late finds an expired weak pointer or this null, and does
// nothing.
AsyncCoreService::~AsyncCoreService() { *self_ = nullptr; }

void AsyncCoreService::Initialize() {
    if (isInitialized_) {
        Log::WarningFormat("Cannot initialize service of type '{0}'. It's already initialized.",
                           ServiceTypeName(*this));
        return;
    }
    willInitialize_.Raise();
    auto called = std::make_shared<bool>(false);
    std::weak_ptr<AsyncCoreService*> weak = self_;
    OnInitialize([weak, called](bool success) {
        if (*called) return;
        *called = true;
        if (auto s = weak.lock(); s && *s) (*s)->OnInitializationFinished(success);
    });
}

void AsyncCoreService::OnInitializationFinished(bool success) {
    isInitialized_ = success;
    if (success)
        initializationSucceeded_.Raise();
    else
        initializationFailed_.Raise();
}

void AsyncCoreService::Deinitialize() {
    if (!isInitialized_) {
        Log::WarningFormat("Cannot deinitialize service of type '{0}'. It is not initialized.", ServiceTypeName(*this));
        return;
    }
    willDeinitialize_.Raise();
    auto called = std::make_shared<bool>(false);
    std::weak_ptr<AsyncCoreService*> weak = self_;
    OnDeinitialize([weak, called] {
        if (*called) return;
        *called = true;
        if (auto s = weak.lock(); s && *s) {
            (*s)->isInitialized_ = false;
            (*s)->deinitialized_.Raise();
        }
    });
}

}  // namespace velmora::registry
