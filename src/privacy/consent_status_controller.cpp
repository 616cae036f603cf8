#include "privacy/consent_status_controller.h"

#include <exception>

#include "registry/core.h"
#include "logging/log.h"
#include "privacy/advertising_id_service.h"
#include "support/errors.h"
#include "support/type_registry.h"

namespace velmora::privacy {

using registry::Core;
using logging::Log;

ConsentStatusController::ConsentStatusController(const std::string& internalConsentStatusDataTypeName) {
    auto registry = TypeRegistry::Current();
    const TypeInfo* type = internalConsentStatusDataTypeName.empty() ? nullptr
                                                                     : registry->Find(internalConsentStatusDataTypeName);
    if (type && type->CanCreate() && registry->IsAssignableTo<IConsentStatusData>(*type)) {
        try {
            consentStatusData_ = registry->Create<IConsentStatusData>(*type);
        } catch (...) {
            Log::ErrorFormat("{0} could not create '{1}': {2}", "ConsentStatusController",
                             internalConsentStatusDataTypeName, DescribeException(std::current_exception()));
        }
    }
    if (!consentStatusData_)
        Log::ErrorFormat("{0} could not create instance of '{1}'. Consent statuses won't be saved. Check '{2}'",
                         "ConsentStatusController", internalConsentStatusDataTypeName, "ConsentConfigNode");

    if (auto advertisingId = Core::GetService<IAdvertisingIdService>())
        advertisingIdSubscription_ = advertisingId->ConsentStatusChanged().Subscribe([this](ConsentStatus status) {
            consentStatusChanged_.Raise(ConsentType::AdvertisingIdentifier, status);
        });
}

Task<> ConsentStatusController::WaitForInitialization() {
    // Nothing of this object is touched after the first wait.
    auto storage = consentStatusData_;
    if (auto advertisingId = Core::GetService<IAdvertisingIdService>())
        (void)co_await advertisingId->GetAdvertisingIdInfoAsync();
    if (storage) co_await storage->WaitForInitialization();
}

ConsentStatus ConsentStatusController::GetConsentStatus(ConsentType consentType) const {
    if (consentType == ConsentType::AdvertisingIdentifier) {
        auto advertisingId = Core::GetService<IAdvertisingIdService>();
        return advertisingId ? advertisingId->GetCachedConsentStatus() : ConsentStatus::Unknown;
    }
    return consentStatusData_ ? consentStatusData_->GetConsentStatus(consentType) : ConsentStatus::Unknown;
}

void ConsentStatusController::SetConsentStatus(ConsentType consentType, ConsentStatus consentStatus) {
    if (consentStatusData_) consentStatusData_->SetConsentStatus(consentType, consentStatus);
}

Task<bool> ConsentStatusController::SaveConsentStatuses() {
    if (!consentStatusData_) return FromResult(false);
    Task<bool> saved = consentStatusData_->SaveConsentStatuses();
    if (!saved.IsValid()) return FromResult(false);
    return saved;
}

}  // namespace velmora::privacy
