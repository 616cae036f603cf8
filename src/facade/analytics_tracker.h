#pragma once
// Ad analytics for the facade: display, fill and failure tracking and the
// one-time small-screen event.
//
// This is the minimal tracker the facade's wiring needs: each call is
// counted so callers and tests can see it, and nothing is sent yet. The
// full tracker (events "ad", "ad_video", "ad_fill", "ad_fail", "no_tablet"
// and the connectivity probe) replaces the bodies in analytics_tracker.cpp
// without changing this interface. Main thread.
#include <string>
#include <vector>

#include "facade/ads_provider.h"
#include "platform/engine/game_object.h"

namespace velmora::facade {

class AnalyticsTracker : public platform::engine::Behaviour {
public:
    struct Call {
        std::string what;  // "display", "fill", "fail", "no_tablet"
        AdType type = AdType::interstitial;
        std::string placement;
        friend bool operator==(const Call&, const Call&) = default;
    };

    void TrackDisplay(AdType type, const std::string& placement);
    void TrackFill(AdType type);
    void TrackAdFail(AdType type, const std::string& placement);
    void TrackNoTablet();

    const std::vector<Call>& Calls() const { return calls_; }

private:
    std::vector<Call> calls_;
};

}  // namespace velmora::facade
