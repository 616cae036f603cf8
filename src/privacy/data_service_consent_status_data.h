#pragma once
// Consent statuses as properties of the data service's default local
// container. Creating it without a data service raises
// InvalidOperationException.
#include <velmora/privacy/consent_status_data.h>
#include <velmora/support/event.h>

namespace velmora::privacy {

class IDataService;

class DataServiceConsentStatusData : public IConsentStatusData {
public:
    static constexpr const char* kTypeName = "Velmora.Consent.DataServiceConsentStatusData, Consent";
    static constexpr const char* kMissingDataModuleMessage =
        "DataServiceConsentStatusData requires Data module that is not installed. Either install Data module or "
        "change '$consentStatusDataTypeName' in '$ConsentConfigNode'.";

    DataServiceConsentStatusData();
    // A wait still pending ends as cancelled.
    ~DataServiceConsentStatusData() override;

    // Completes when the container is initialized (reports for other
    // containers are ignored).
    Task<> WaitForInitialization() override;
    ConsentStatus GetConsentStatus(ConsentType consentType) const override;
    void SetConsentStatus(ConsentType consentType, ConsentStatus consentStatus) override;
    // Completes with the flag of the data service's save callback.
    Task<bool> SaveConsentStatuses() override;

private:
    // The data service when the container key is set and the service is
    // there; logs the reason and gives nullptr otherwise.
    std::shared_ptr<IDataService> Validate() const;

    ScopedSubscription initializationWait_;
    std::shared_ptr<TaskCompletionSource<>> pendingWait_;
};

}  // namespace velmora::privacy
