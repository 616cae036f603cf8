#pragma once
// The device's advertising identifier and the consent status derived from
// its limit-ad-tracking flag. Requests come from the main thread; the answer
// is handled on the main thread in this order: the pending callers are taken
// and the pending flag cleared, the cached status updated, the callers
// completed, then ConsentStatusChanged raised. So a caller that resumes sees
// the new status, and a request made while the callers complete starts a new
// fetch.
#include <memory>
#include <optional>
#include <vector>

#include <velmora/registry/core_service.h>
#include <velmora/privacy/advertising_id_info.h>
#include <velmora/support/event.h>
#include <velmora/support/task.h>
#include <velmora/privacy/advertising_id_service_interface.h>

namespace velmora::privacy {

class AdvertisingIdService : public registry::CoreService, public virtual IAdvertisingIdService {
public:
    static constexpr const char* kTypeName = "Velmora.AdvertisingId.AdvertisingIdService, AdvertisingId";

    ~AdvertisingIdService() override;

    Event<ConsentStatus>& ConsentStatusChanged() override { return consentStatusChanged_; }
    Task<AdvertisingIdInfo> GetAdvertisingIdInfoAsync() override;
    ConsentStatus GetCachedConsentStatus() const override;

    // An answer of the platform. Main thread.
    void OnAdvertisingIdInfoReceived(const AdvertisingIdInfo& info);
    bool IsAwaitingNativeResponse() const { return awaitingNativeResponse_; }
    const std::optional<AdvertisingIdInfo>& CachedAdvertisingIdInfo() const { return cachedAdvertisingIdInfo_; }

protected:
    // Asks the platform; the answer arrives through OnAdvertisingIdInfoReceived.
    // An exception here ends the pending callers with an unsupported info
    // carrying the error text.
    virtual void FetchAdvertisingIdInfo() = 0;
    // Class name used in log lines.
    virtual const char* LogName() const { return "AdvertisingIdService"; }

private:
    Event<ConsentStatus> consentStatusChanged_;
    bool awaitingNativeResponse_ = false;
    std::vector<std::shared_ptr<TaskCompletionSource<AdvertisingIdInfo>>> taskCompletionSources_;
    std::optional<AdvertisingIdInfo> cachedAdvertisingIdInfo_;
};

}  // namespace velmora::privacy
