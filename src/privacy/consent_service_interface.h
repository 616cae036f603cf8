#pragma once
// The consent registry service: what the player agreed to, asks for missing
// consents through the configured views, and announces changes. All members
// are called on the main thread.
#include <velmora/registry/core_service.h>
#include <velmora/privacy/consent_type.h>
#include <velmora/privacy/consent_view_result.h>
#include <velmora/support/event.h>
#include <velmora/support/task.h>

namespace velmora::privacy {

class IConsentService : public virtual registry::ICoreService {
public:
    static constexpr const char* kTypeName = "Velmora.Consent.IConsentService, Consent";

    // Raised once per single type whose status changed through a view, and
    // when the advertising identifier service reports a new status. Carries
    // single types only. Raised on the main thread.
    virtual Event<ConsentType, ConsentStatus>& ConsentStatusChanged() = 0;

    // Status of one single type, at once; Unknown until answered. A mask,
    // None or All logs a warning and gives Unknown.
    virtual ConsentStatus GetConsentStatus(ConsentType consentType) const = 0;

    // Writes the status of every single type in the mask, without an event
    // and without saving.
    virtual void SetConsentStatus(ConsentType consentType, ConsentStatus consentStatus) = 0;

    // Shows the configured views for the types in the mask, one after the
    // other, and applies their answers. A result with an error stored nothing.
    virtual Task<ConsentViewResult> AskForConsentAsync(ConsentType consentType) = 0;

    // Shows the management view over all types and applies its answer.
    virtual Task<ConsentViewResult> OpenConsentManagementAsync() = 0;
};

}  // namespace velmora::privacy
