#include <velmora/privacy/advertising_id_service.h>

#include <exception>

#include <velmora/logging/log.h>
#include <velmora/support/errors.h>

namespace velmora::privacy {

using logging::Log;

AdvertisingIdService::~AdvertisingIdService() {
    // Callers still waiting end as cancelled rather than hanging.
    auto pending = std::move(taskCompletionSources_);
    for (auto& tcs : pending) tcs->TrySetCanceled();
}

Task<AdvertisingIdInfo> AdvertisingIdService::GetAdvertisingIdInfoAsync() {
    Log::InfoFormat("{0}::GetAdvertisingIdInfo", LogName());
    auto tcs = std::make_shared<TaskCompletionSource<AdvertisingIdInfo>>();
    // Added before the check below, so a caller joining a running fetch is completed with the
    // others.
    taskCompletionSources_.push_back(tcs);
    if (awaitingNativeResponse_) return tcs->GetTask();
    // Set before fetching, since an answer may arrive during the call itself and clears the mark;
    // set afterwards, it would stay on and block later fetches.
    awaitingNativeResponse_ = true;
    try {
        FetchAdvertisingIdInfo();
    } catch (...) {
        const std::string error = DescribeException(std::current_exception());
        Log::ErrorFormat("{0}::FetchAdvertisingIdInfo failed: {1}", LogName(), error);
        auto pending = std::move(taskCompletionSources_);
        taskCompletionSources_.clear();
        awaitingNativeResponse_ = false;
        // IsSupported stays false and the status Unknown. The cache is left alone and no change is
        // raised, so a failure does not overwrite a known status.
        AdvertisingIdInfo failed;
        failed.ErrorMessage = error;
        for (auto& waiter : pending) waiter->TrySetResult(failed);
    }
    return tcs->GetTask();
}

ConsentStatus AdvertisingIdService::GetCachedConsentStatus() const {
    return cachedAdvertisingIdInfo_ ? cachedAdvertisingIdInfo_->ConsentStatus : ConsentStatus::Unknown;
}

void AdvertisingIdService::OnAdvertisingIdInfoReceived(const AdvertisingIdInfo& info) {
    Log::InfoFormat("{0}::OnAdvertisingIdInfoReceived AdvertisingIdInfo.ConsentStatus: {1} AdvertisingIdInfo.Id: {2}",
                    LogName(), info.ConsentStatus, info.Id);
    // Completing a waiter may run code that requests again, so the loop works on a local list that
    // such a request cannot alter.
    auto pending = std::move(taskCompletionSources_);
    taskCompletionSources_.clear();
    awaitingNativeResponse_ = false;
    // With an empty cache any status counts as changed, even Unknown.
    const bool changed = !cachedAdvertisingIdInfo_ || cachedAdvertisingIdInfo_->ConsentStatus != info.ConsentStatus;
    if (changed) cachedAdvertisingIdInfo_ = info;
    for (auto& tcs : pending) tcs->TrySetResult(info);
    if (changed) consentStatusChanged_.Raise(info.ConsentStatus);
}

}  // namespace velmora::privacy
