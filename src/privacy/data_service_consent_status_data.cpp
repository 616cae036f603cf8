/*
 * Keeps consent statuses as properties in the data service's default local container. Each call
 * looks the service up again instead of holding on to it, so its absence is handled per call.
 * Reads and writes go through Validate and then a property named by the shared key scheme. Callers
 * waiting for the container share one pending task, which the container's ready event completes or
 * the destructor cancels.
 */
#include <velmora/privacy/data_service_consent_status_data.h>

#include <velmora/registry/core.h>
#include <velmora/logging/log.h>
#include <velmora/privacy/data_service.h>
#include <velmora/support/errors.h>

namespace velmora::privacy {

using logging::Log;
using registry::Core;

DataServiceConsentStatusData::DataServiceConsentStatusData() {
    // Fails at creation; ConsentStatusController catches this, logs it and goes on without
    // storage.
    if (!Core::GetService<IDataService>()) throw InvalidOperationException(kMissingDataModuleMessage);
}

DataServiceConsentStatusData::~DataServiceConsentStatusData() {
    // Unsubscribes before cancelling, so the ready handler, which captures this, can't run during
    // teardown.
    initializationWait_.Reset();
    if (auto wait = std::move(pendingWait_)) wait->TrySetCanceled();
}

std::shared_ptr<IDataService> DataServiceConsentStatusData::Validate() const {
    auto service = Core::GetService<IDataService>();
    // An empty key is reported separately from a missing service, because the log then points at
    // configuration rather than installation.
    if (service && service->DefaultLocalContainerKey().empty()) {
        Log::ErrorFormat("{0} requires '{1}' to be set. Setting/Getting status of consents will not work.",
                         "DataServiceConsentStatusData", "DefaultLocalContainerKey");
        return nullptr;
    }
    if (!service) {
        Log::ErrorFormat("{0} not found. Make sure Data module is installed when using '{1}'.", "IDataService",
                         "DataServiceConsentStatusData");
        return nullptr;
    }
    return service;
}

ConsentStatus DataServiceConsentStatusData::GetConsentStatus(ConsentType consentType) const {
    auto service = Validate();
    if (!service) return ConsentStatus::Unknown;
    // Unknown is the default for a property created here, so a type that was never answered reads
    // as Unknown.
    auto property = service->GetProperty(ConsentStatusDataUtility::GetConsentStatusPrefKey(consentType),
                                         ConsentStatus::Unknown, service->DefaultLocalContainerKey());
    return property ? property->Value() : ConsentStatus::Unknown;
}

void DataServiceConsentStatusData::SetConsentStatus(ConsentType consentType, ConsentStatus consentStatus) {
    auto service = Validate();
    if (!service) return;
    auto property = service->GetProperty(ConsentStatusDataUtility::GetConsentStatusPrefKey(consentType),
                                         ConsentStatus::Unknown, service->DefaultLocalContainerKey());
    if (property) property->SetValue(consentStatus);
}

Task<> DataServiceConsentStatusData::WaitForInitialization() {
    auto service = Core::GetService<IDataService>();
    // This is not a coroutine, so the exception leaves the call itself rather than arriving
    // through the returned task.
    if (!service) throw InvalidOperationException(kMissingDataModuleMessage);
    const std::string key = service->DefaultLocalContainerKey();
    if (service->IsContainerInitialized(key)) return CompletedTask();
    // Later callers join the first wait; subscribing again would replace the handler and the
    // source that earlier callers depend on.
    if (pendingWait_) return pendingWait_->GetTask();  // a void task may be awaited by several callers
    auto tcs = std::make_shared<TaskCompletionSource<>>();
    pendingWait_ = tcs;
    initializationWait_ = service->ContainerInitializationSucceeded().Subscribe([this, key](const std::string& k) {
        if (k != key) return;
        // Clears the members before completing, with the source kept alive by the local. A resumed
        // waiter might call in again or destroy this object, so nothing may touch this after
        // TrySetResult.
        auto done = std::move(pendingWait_);
        initializationWait_.Reset();
        if (done) done->TrySetResult();
    });
    return tcs->GetTask();
}

Task<bool> DataServiceConsentStatusData::SaveConsentStatuses() {
    auto service = Core::GetService<IDataService>();
    if (!service) return FromResult(false);
    // The callback shares ownership of the source and doesn't capture this, so it may fire after
    // this object is gone. The task stays pending until the callback runs.
    auto tcs = std::make_shared<TaskCompletionSource<bool>>();
    service->Save(service->DefaultLocalContainerKey(),
                  [tcs](const std::string&, bool success) { tcs->TrySetResult(success); });
    return tcs->GetTask();
}

}  // namespace velmora::privacy
