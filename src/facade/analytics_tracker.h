#pragma once
// Ad analytics for the facade: "ad", "ad_video", "ad_fill" and "ad_fail"
// events for interstitials and rewarded videos (banners send nothing), and
// the once-only "no_tablet" event on phones.
//
// Every event goes to the analytics service when one is registered and is
// skipped otherwise. A failure is counted only while the device is online:
// TrackAdFail waits for the end of the frame, then probes the connectivity
// address with a GET and sends "ad_fail" only when that answered.
//
// The probe address, first found wins: the host's choice (SetProbeUrl, the
// simulator's backend), the local property "connectivity_probe_url", then
// kDefaultProbeUrl.
//
// Main thread; the probe is a routine on this component.
#include <memory>
#include <string>

#include <velmora/facade/ads_provider.h>
#include <velmora/platform/engine/scene_object.h>

namespace velmora::platform::http {
class HttpClient;
}

namespace velmora::facade {

// "interstitial", "rewarded", "banner": the "ad_type" values.
const char* AdTypeName(AdType type);

class AnalyticsTracker : public platform::engine::Behaviour {
public:
    static constexpr const char* kProbeUrlKey = "connectivity_probe_url";
    static constexpr const char* kDefaultProbeUrl = "https://www.example.com/";
    static constexpr double kTabletDiagonalInches = 7.0;

    void TrackDisplay(AdType type, const std::string& placement);
    void TrackFill(AdType type);
    void TrackAdFail(AdType type, const std::string& placement);
    void TrackNoTablet();

    // The screen diagonal from the default display's metrics is at least
    // 7 inches; false when the platform cannot tell.
    static bool IsTablet();
    // The diagonal in inches, or a negative value when the platform call failed.
    static double ScreenDiagonalInches();

    // Where the connectivity probe goes now (see above).
    static std::string ProbeUrl();
    // The host's probe address ("" gives the choice back to the configuration).
    static void SetProbeUrl(std::string url);
    // The HTTP client of the probe; default the services' shared one (HttpClientFactory).
    static void UseHttpClient(std::shared_ptr<platform::http::HttpClient> client);

    // Probes still waiting for their answer.
    int PendingProbes() const { return pendingProbes_; }

private:
    Routine FailureRoutine(AdType type, std::string placement);
    int pendingProbes_ = 0;
};

}  // namespace velmora::facade
