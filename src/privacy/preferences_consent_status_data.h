#pragma once
// Consent statuses as integers in the engine's preference store, under
// "consent_status_" + type name (0 Unknown, 1 Granted, 2 Denied).
#include <velmora/privacy/consent_status_data.h>

namespace velmora::privacy {

class PreferencesConsentStatusData : public IConsentStatusData {
public:
    static constexpr const char* kTypeName = "Velmora.Consent.PreferencesConsentStatusData, Consent";

    Task<> WaitForInitialization() override { return CompletedTask(); }
    ConsentStatus GetConsentStatus(ConsentType consentType) const override;
    void SetConsentStatus(ConsentType consentType, ConsentStatus consentStatus) override;
    // Saves the preference store and answers what the save answered, so an
    // answer reported as saved survives a killed process.
    Task<bool> SaveConsentStatuses() override;
};

}  // namespace velmora::privacy
