#pragma once
// A pluggable consent view: asks the player about the types it supports.
// A new instance is created for every ask; Show is called on the main thread.
#include <vector>

#include <velmora/privacy/consent_type.h>
#include <velmora/privacy/consent_view_result.h>
#include <velmora/support/task.h>

namespace velmora::privacy {

class IConsentView {
public:
    static constexpr const char* kTypeName = "Velmora.Consent.IConsentView, Consent";

    virtual ~IConsentView() = default;
    // The types this view can ask for (a mask).
    virtual ConsentType SupportedConsentTypes() const = 0;
    // Shows the view with the current state of each type it is asked about;
    // a successful result holds the new state of each type it decided.
    virtual Task<ConsentViewResult> Show(std::vector<ConsentState> consentsStates) = 0;
};

}  // namespace velmora::privacy
