#pragma once
// The consent views of this game.
//
// PrivacyPolicyView shows the native privacy dialog of
// "com.quillon.privacy.PrivacyPopup" and grants every type it was asked
// about once the player accepts; it knows no decline, so the ask stays
// pending until then. One dialog is open at a time in the whole process,
// whatever asks for it: a second Show while one is open ends at once with
// kMultipleScreensError. The receiver "core_default_pp_tos_view" exists
// while a dialog is open; it is removed after its close message was
// dispatched, never inside it.
//
// AdvertisingIdentifierConsentView shows nothing: on Android the system's
// limit-ad-tracking setting decides, so it hands the statuses back.
#include <memory>
#include <string>
#include <vector>

#include <velmora/privacy/consent_view.h>
#include <velmora/support/event.h>

namespace velmora::privacy {

class PrivacyPolicyView : public IConsentView {
public:
    static constexpr const char* kTypeName = "Velmora.Consent.PrivacyPolicyView, Consent";
    static constexpr const char* ProxyObjectName = "core_default_pp_tos_view";
    static constexpr const char* NativeClassName = "com.quillon.privacy.PrivacyPopup";
    static constexpr const char* ConfigureMethod = "ConfigureTosAndPrivacyPolicyPopup";
    static constexpr const char* ShowMethod = "ShowTosAndPrivacyPolicyPopup";
    static constexpr const char* kMultipleScreensError = "Can't show multiple consent screens at once";
    static constexpr const char* kNoLocalizationModuleError =
        "There is no Localization module in the project. Check your Privacy Policy View Config Node.";

    ~PrivacyPolicyView() override;

    ConsentType SupportedConsentTypes() const override {
        return ConsentType::PrivacyPolicy | ConsentType::Analytics | ConsentType::Profiling |
               ConsentType::Over16YearsOld;
    }
    Task<ConsentViewResult> Show(std::vector<ConsentState> consentsStates) override;

    // Whether a privacy dialog is open anywhere in the process. Main thread.
    static bool IsAnyDialogOpen();

private:
    void OnPopupClosed();
    void Close();

    std::shared_ptr<TaskCompletionSource<>> taskCompletionSource_;
    ScopedSubscription popupClosed_;
};

class AdvertisingIdentifierConsentView : public IConsentView {
public:
    static constexpr const char* kTypeName = "Velmora.Consent.AdvertisingIdentifierConsentView, Consent";
    ConsentType SupportedConsentTypes() const override { return ConsentType::AdvertisingIdentifier; }
    Task<ConsentViewResult> Show(std::vector<ConsentState> consentsStates) override {
        return FromResult(ConsentViewResult(std::move(consentsStates)));
    }
};

}  // namespace velmora::privacy
