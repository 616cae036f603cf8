#include "facade/analytics_tracker.h"

namespace velmora::facade {

void AnalyticsTracker::TrackDisplay(AdType type, const std::string& placement) {
    calls_.push_back({"display", type, placement});
}

void AnalyticsTracker::TrackFill(AdType type) { calls_.push_back({"fill", type, {}}); }

void AnalyticsTracker::TrackAdFail(AdType type, const std::string& placement) {
    calls_.push_back({"fail", type, placement});
}

void AnalyticsTracker::TrackNoTablet() { calls_.push_back({"no_tablet", AdType::interstitial, {}}); }

}  // namespace velmora::facade
