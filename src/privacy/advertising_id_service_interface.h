#pragma once
// The interface of AdvertisingIdService (advertising_id_service.h holds the implementation).
#include <velmora/registry/core_service.h>
#include <velmora/privacy/advertising_id_info.h>
#include <velmora/support/event.h>
#include <velmora/support/task.h>

namespace velmora::privacy {

class IAdvertisingIdService : public virtual registry::ICoreService {
public:
    static constexpr const char* kTypeName = "Velmora.AdvertisingId.IAdvertisingIdService, AdvertisingId";

    // Raised when an answer's status differs from the cached one (the first
    // answer always). Main thread.
    virtual Event<ConsentStatus>& ConsentStatusChanged() = 0;
    // Completes with the info of the next answer; concurrent callers share
    // one fetch.
    virtual Task<AdvertisingIdInfo> GetAdvertisingIdInfoAsync() = 0;
    // The status of the last answer taken; Unknown before the first.
    virtual ConsentStatus GetCachedConsentStatus() const = 0;
};

}  // namespace velmora::privacy
