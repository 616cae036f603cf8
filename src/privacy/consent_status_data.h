#pragma once
// Where consent statuses are kept. Main thread only.
#include <string>

#include <velmora/privacy/consent_type.h>
#include <velmora/support/task.h>

namespace velmora::privacy {

class IConsentStatusData {
public:
    static constexpr const char* kTypeName = "Velmora.Consent.IConsentStatusData, Consent";

    virtual ~IConsentStatusData() = default;
    // Completes once statuses can be read.
    virtual Task<> WaitForInitialization() = 0;
    virtual ConsentStatus GetConsentStatus(ConsentType consentType) const = 0;
    virtual void SetConsentStatus(ConsentType consentType, ConsentStatus consentStatus) = 0;
    // True when the statuses reached durable storage. An invalid task counts
    // as false.
    virtual Task<bool> SaveConsentStatuses() = 0;
};

// The key scheme shared by the storages: "consent_status_" + type name.
struct ConsentStatusDataUtility {
    static constexpr const char* ConsentStatusPrefKeyPrefix = "consent_status_";
    static std::string GetConsentStatusPrefKey(ConsentType consentType) {
        return std::string(ConsentStatusPrefKeyPrefix) + ToText(consentType);
    }
};

}  // namespace velmora::privacy
