/*
 * Passes both the current consent status and later changes through one shared function, so the two
 * paths switch collection by the same rule.
 */
#include <velmora/remote/analytics_consent_rule.h>

#include <velmora/registry/core.h>
#include <velmora/privacy/consent_service_interface.h>

namespace velmora::remote {

using privacy::ConsentStatus;
using privacy::ConsentType;

bool AnalyticsConsentRule::Start(Switch collectionSwitch) {
    // Dropping the earlier subscription first means a repeated Start follows only the new switch,
    // and a Start that returns false leaves the rule stopped.
    Stop();
    auto consent = registry::Core::GetService<privacy::IConsentService>();
    if (!consent || !collectionSwitch) return false;
    auto apply = [collectionSwitch](ConsentStatus status) {
        if (status == ConsentStatus::Granted) collectionSwitch(true);
        if (status == ConsentStatus::Denied) collectionSwitch(false);
    };
    apply(consent->GetConsentStatus(ConsentType::Analytics));
    subscription_ = consent->ConsentStatusChanged() += [apply](ConsentType type, ConsentStatus status) {
        if (type == ConsentType::Analytics) apply(status);
    };
    following_ = true;
    return true;
}

void AnalyticsConsentRule::Stop() {
    subscription_.Reset();
    following_ = false;
}

}  // namespace velmora::remote
