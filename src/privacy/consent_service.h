#pragma once
// The consent registry service (see consent_service_interface.h). Views are
// resolved by registered type name among the IConsentView types; each ask
// creates new view instances and shows them one after the other in priority
// order (PrivacyPolicy, Analytics, Profiling, Over16YearsOld,
// AdvertisingIdentifier). Answers are applied against a snapshot taken
// before the first view: one ConsentStatusChanged per changed single type,
// then one save. An ask that reports an error applied nothing.
//
// Without a usable status storage (no "consent" node, or a storage type that
// could not be created) the service answers Unknown, drops writes and ends
// asks with kNoStorageError instead of reporting answers it cannot keep.
// Asks still waiting for a view when the service is torn down end as
// cancelled.
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <velmora/registry/core_service.h>
#include <velmora/privacy/consent_config_node.h>
#include <velmora/privacy/consent_service_interface.h>
#include <velmora/privacy/consent_status_controller.h>
#include <velmora/privacy/consent_view.h>
#include <velmora/support/type_registry.h>

namespace velmora::privacy {

class ConsentService : public registry::CoreService, public virtual IConsentService {
public:
    static constexpr const char* kTypeName = "Velmora.Consent.ConsentService, Consent";

    static constexpr const char* kUnsupportedTypeError = "Unable to ask for consent. Unsupported consent type.";
    static constexpr const char* kInvalidViewTypeError = "Configuration error. Invalid consent type for view.";
    static constexpr const char* kNoManagementViewError = "Configuration consent view is not configured.";
    static constexpr const char* kNoStorageError =
        "Unable to ask for consent. Consent statuses can't be stored. Check 'ConsentConfigNode'.";
    static constexpr const char* kDeinitializedError = "Consent service was deinitialized.";

    static constexpr std::array<ConsentType, 5> ConsentPriority = {
        ConsentType::PrivacyPolicy,         ConsentType::Analytics, ConsentType::Profiling, ConsentType::Over16YearsOld,
        ConsentType::AdvertisingIdentifier,
    };
    // Position of the first ConsentPriority entry the mask contains;
    // 2147483647 for none.
    static std::int32_t PriorityIndex(ConsentType mask);

    ConsentService();
    ~ConsentService() override;

    Event<ConsentType, ConsentStatus>& ConsentStatusChanged() override { return consentStatusChanged_; }
    ConsentStatus GetConsentStatus(ConsentType consentType) const override;
    void SetConsentStatus(ConsentType consentType, ConsentStatus consentStatus) override;
    Task<ConsentViewResult> AskForConsentAsync(ConsentType consentType) override;
    Task<ConsentViewResult> OpenConsentManagementAsync() override;

    ConsentType SupportedConsentTypes() const { return supportedConsentTypes_; }
    // The automatic ask started by Initialize (invalid before).
    const Task<>& AutomaticAsk() const { return automaticAsk_; }
    const ConsentStatusController* StatusController() const { return consentStatusController_.get(); }

protected:
    void OnInitialize() override;
    void OnDeinitialize() override;

private:
    struct ConsentViewInfo {
        const TypeInfo* consentViewType = nullptr;
        ConsentType consentType = ConsentType::None;
    };
    using ViewMap = std::vector<std::pair<std::string, std::shared_ptr<ConsentViewInfo>>>;

    void BuildViewList();
    std::shared_ptr<ConsentViewInfo> GetOrCreateViewInfo(ViewMap& map, const std::string& name) const;
    Task<> AskForConsentAutomaticallyAsync();
    std::vector<ConsentState> StatesFor(ConsentType mask) const;
    std::vector<ConsentState> Snapshot() const;
    void ApplyConsentStatusChanges(const std::vector<ConsentState>& snapshot, const std::vector<ConsentState>& states);
    // Shows a view; the result completes with the view's, or is cancelled when
    // the service goes first (so a view that never answers holds nothing).
    Task<ConsentViewResult> ShowView(const std::shared_ptr<IConsentView>& view, std::vector<ConsentState> states);
    void CancelPendingViews();
    bool CanStore() const { return consentStatusController_ && consentStatusController_->HasStorage(); }

    std::shared_ptr<ConsentConfigNode> configNode_;
    std::unique_ptr<ConsentStatusController> consentStatusController_;
    std::vector<ConsentType> consentTypeValues_;
    std::optional<std::vector<std::shared_ptr<ConsentViewInfo>>> consentViewsInfo_;
    ConsentType supportedConsentTypes_ = ConsentType::None;
    std::shared_ptr<ConsentViewInfo> consentConfigurationView_;
    Event<ConsentType, ConsentStatus> consentStatusChanged_;
    ScopedSubscription controllerSubscription_;
    Task<> automaticAsk_;
    std::vector<std::weak_ptr<TaskCompletionSource<ConsentViewResult>>> pendingViews_;
    // Cleared when the service goes; asks that resume afterwards stop.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace velmora::privacy
