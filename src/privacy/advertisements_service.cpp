/*
 * Finds a status provider through the type registry at construction and forwards identifier
 * queries to it. If none can be created, the service still exists and answers queries with a null
 * status.
 */
#include <velmora/privacy/advertisements_service.h>

#include <typeindex>

#include <velmora/logging/log.h>
#include <velmora/support/type_registry.h>

namespace velmora::privacy {

using logging::Log;

AdvertisementsService::AdvertisementsService() {
    auto registry = TypeRegistry::Current();
    const TypeInfo* implementation = nullptr;
    // The first non-abstract match in registry order wins; further implementations are ignored.
    for (const TypeInfo* t : registry->TypesAssignableTo(std::type_index(typeid(AdvertisingIdentifierStatusProvider))))
        if (!t->IsAbstract()) {
            implementation = t;
            break;
        }
    if (!implementation) {
        Log::Error("Unable to create AdvertisingIdentifierStatusProvider. Implementation not found.");
        return;
    }
    advertisingIdentifierStatusProvider_ = registry->Create<AdvertisingIdentifierStatusProvider>(*implementation);
    if (!advertisingIdentifierStatusProvider_)
        Log::ErrorFormat("Failed to create AdvertisingIdentifierStatusProvider. Could not create instance of type {0}.",
                         implementation->FullName());
}

Task<AdvertisingIdentifierStatusPtr> AdvertisementsService::GetAdvertisingIdentifierStatusAsync() {
    if (!advertisingIdentifierStatusProvider_) {
        Log::Error(
            "Cannot perform GetAdvertisingIdentifierStatusAsync. Advertising identifier status provider does not exist.");
        // The failure is reported as a task holding null, so callers must check the result rather
        // than expect an exception.
        return FromResult(AdvertisingIdentifierStatusPtr());
    }
    return advertisingIdentifierStatusProvider_->GetAdvertisingIdentifierStatusAsync();
}

}  // namespace velmora::privacy
