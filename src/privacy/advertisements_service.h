/*
 * Declares a core service that holds one status provider, chosen in its constructor, and passes
 * identifier queries on to it.
 */
#pragma once
// A simpler identifier query (identifier, error text, support flag) through
// the first registered AdvertisingIdentifierStatusProvider.
#include <memory>

#include <velmora/registry/core_service.h>
#include <velmora/privacy/advertising_identifier_status_provider.h>
#include <velmora/support/task.h>
#include <velmora/privacy/advertisements_service_interface.h>

namespace velmora::privacy {

class AdvertisementsService : public registry::CoreService, public virtual IAdvertisementsService {
public:
    static constexpr const char* kTypeName = "Velmora.Advertisements.AdvertisementsService, Advertisements";

    AdvertisementsService();
    Task<AdvertisingIdentifierStatusPtr> GetAdvertisingIdentifierStatusAsync() override;
    // Null when the constructor found no concrete type or could not create one. The reference is
    // to the member itself, so copy the pointer to keep the provider beyond the service's life.
    const std::shared_ptr<AdvertisingIdentifierStatusProvider>& Provider() const {
        return advertisingIdentifierStatusProvider_;
    }

private:
    std::shared_ptr<AdvertisingIdentifierStatusProvider> advertisingIdentifierStatusProvider_;
};

}  // namespace velmora::privacy
