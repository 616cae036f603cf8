#pragma once
// Asks the platform for the advertising identifier status. Concurrent
// requests share one platform call; the answer is handled on the main thread:
// the pending callers are taken and the busy mark cleared before they are
// completed, so a request made while they complete starts a new call.
#include <memory>
#include <vector>

#include <velmora/privacy/advertising_identifier_status.h>
#include <velmora/support/task.h>

namespace velmora::privacy {

using AdvertisingIdentifierStatusPtr = std::shared_ptr<const IAdvertisingIdentifierStatus>;

class AdvertisingIdentifierStatusProvider {
public:
    static constexpr const char* kTypeName =
        "Velmora.Advertisements.AdvertisingIdentifierStatusProvider, Advertisements";

    virtual ~AdvertisingIdentifierStatusProvider();

    Task<AdvertisingIdentifierStatusPtr> GetAdvertisingIdentifierStatusAsync();
    bool IsGettingAdvertisingIdentifierStatus() const { return isGettingAdvertisingIdentifierStatus_; }

    // The platform's answer. Main thread.
    void OnAdvertisingIdentifierStatusReceived(AdvertisingIdentifierStatusPtr status);

protected:
    // Asks the platform; an exception ends the pending callers with an
    // unsupported status carrying the error text.
    virtual void RequestAdvertisingIdentifierStatus() = 0;

private:
    bool isGettingAdvertisingIdentifierStatus_ = false;
    std::vector<std::shared_ptr<TaskCompletionSource<AdvertisingIdentifierStatusPtr>>> taskCompletionSources_;
};

}  // namespace velmora::privacy
