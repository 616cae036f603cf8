#include <velmora/privacy/advertising_identifier_status_provider.h>

#include <exception>

#include <velmora/logging/log.h>
#include <velmora/support/errors.h>

namespace velmora::privacy {

using logging::Log;

// Waiters end as cancelled, since no answer can reach them any more.
AdvertisingIdentifierStatusProvider::~AdvertisingIdentifierStatusProvider() {
    auto pending = std::move(taskCompletionSources_);
    for (auto& tcs : pending) tcs->TrySetCanceled();
}

Task<AdvertisingIdentifierStatusPtr> AdvertisingIdentifierStatusProvider::GetAdvertisingIdentifierStatusAsync() {
    auto tcs = std::make_shared<TaskCompletionSource<AdvertisingIdentifierStatusPtr>>();
    taskCompletionSources_.push_back(tcs);
    if (isGettingAdvertisingIdentifierStatus_) return tcs->GetTask();
    // Must precede the request: an answer given during the call clears the mark again.
    isGettingAdvertisingIdentifierStatus_ = true;
    try {
        RequestAdvertisingIdentifierStatus();
    } catch (...) {
        const std::string error = DescribeException(std::current_exception());
        Log::ErrorFormat("{0} :: RequestAdvertisingIdentifierStatus failed: {1}", "AdvertisingIdentifierStatusProvider",
                         error);
        // Takes the same path as a real answer, so the busy mark is cleared and the next call can
        // try again.
        OnAdvertisingIdentifierStatusReceived(std::make_shared<AdvertisingIdentifierStatus>("", error, false));
    }
    return tcs->GetTask();
}

void AdvertisingIdentifierStatusProvider::OnAdvertisingIdentifierStatusReceived(AdvertisingIdentifierStatusPtr status) {
    auto pending = std::move(taskCompletionSources_);
    taskCompletionSources_.clear();
    isGettingAdvertisingIdentifierStatus_ = false;
    for (auto& tcs : pending) tcs->TrySetResult(status);
}

}  // namespace velmora::privacy
