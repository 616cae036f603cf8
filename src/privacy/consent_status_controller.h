#pragma once
// The one place the consent service reads and writes statuses: the
// advertising-identifier status comes from the advertising identifier
// service, every other status from the storage named in the "consent" node.
// A storage that cannot be created (unknown name, not a storage, or a
// constructor that throws) leaves the controller without storage: statuses
// read Unknown, writes are dropped and saves answer false. Main thread.
#include <memory>
#include <string>

#include <velmora/privacy/consent_status_data.h>
#include <velmora/support/event.h>

namespace velmora::privacy {

class ConsentStatusController : public IConsentStatusData {
public:
    explicit ConsentStatusController(const std::string& internalConsentStatusDataTypeName);

    // Raised for AdvertisingIdentifier when the advertising identifier
    // service reports a new status.
    Event<ConsentType, ConsentStatus>& ConsentStatusChanged() { return consentStatusChanged_; }

    // How long (engine real time) the advertising identifier's answer is
    // awaited; without one by then, it counts as not supported.
    static constexpr double AdvertisingIdAnswerTimeoutSeconds = 5.0;

    // Waits for the advertising identifier's first answer (bounded, see
    // above), then the storage.
    Task<> WaitForInitialization() override;
    ConsentStatus GetConsentStatus(ConsentType consentType) const override;
    void SetConsentStatus(ConsentType consentType, ConsentStatus consentStatus) override;
    Task<bool> SaveConsentStatuses() override;

    bool HasStorage() const { return consentStatusData_ != nullptr; }
    const std::shared_ptr<IConsentStatusData>& Storage() const { return consentStatusData_; }

private:
    std::shared_ptr<IConsentStatusData> consentStatusData_;
    Event<ConsentType, ConsentStatus> consentStatusChanged_;
    ScopedSubscription advertisingIdSubscription_;
    // Set once a wait timed out: later waits do not wait for that answer again.
    std::shared_ptr<bool> advertisingIdTimedOut_ = std::make_shared<bool>(false);
};

}  // namespace velmora::privacy
