#pragma once
// Reports impressions of ads without an impression address to the Fenn
// service as "display" events ("api/event"), with the advertising
// identifier when the player allows it. One attempt per event; the
// impression counts as handled whatever the server says.
#include <memory>
#include <string>

#include <velmora/crosspromo/targets.h>
#include <velmora/privacy/consent_type.h>
#include <velmora/support/event.h>

namespace velmora::crosspromo {

class FennImpressionTarget final : public IImpressionTarget {
public:
    static constexpr const char* kTypeName = "Velmora.CrossPromo.Fenn.FennImpressionTarget, CrossPromo";
    static constexpr const char* DefaultIdfa = "00000000-0000-0000-0000-000000000000";

    FennImpressionTarget();
    ~FennImpressionTarget() override;

    int Priority() const override { return -10; }
    void Initialize() override;
    void Deinitialize() override;
    Task<bool> ExecuteImpression(AdUnit adUnit, DisplayedAdInfo adInfo) override;

    struct State;

private:
    void OnConsentChanged(privacy::ConsentStatus status);

    std::shared_ptr<State> state_;
    ScopedSubscription consentChanged_;
};

// The event's "placement_name": "default", "banner", "interstitial", "rewarded".
std::string FennPlacementName(AdUnit unit);

}  // namespace velmora::crosspromo
