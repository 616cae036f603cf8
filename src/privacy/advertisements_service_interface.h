#pragma once
// The interface of AdvertisementsService (advertisements_service.h holds the implementation).
#include <velmora/registry/core_service.h>
#include <velmora/privacy/advertising_identifier_status_provider.h>

namespace velmora::privacy {

class IAdvertisementsService : public virtual registry::ICoreService {
public:
    static constexpr const char* kTypeName = "Velmora.Advertisements.IAdvertisementsService, Advertisements";
    // Completes with nullptr when no provider exists.
    virtual Task<AdvertisingIdentifierStatusPtr> GetAdvertisingIdentifierStatusAsync() = 0;
};

}  // namespace velmora::privacy
