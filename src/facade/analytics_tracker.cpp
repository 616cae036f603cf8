/*
 * Logs analytics events for ad displays, fills and failures, and one for devices below the tablet
 * size. Display and fill events go straight to the analytics service, while a failure first runs a
 * routine that probes the network, so that failures without a connection are not counted. Banner
 * calls are ignored by all three, and without an analytics service nothing is logged. The tablet
 * test measures the screen through Android's Java API. The probe's address and client are shared
 * by all trackers and guarded by one mutex.
 */
#include <velmora/facade/analytics_tracker.h>

#include <cmath>
#include <mutex>

#include <velmora/facade/orbis.h>
#include <velmora/logging/log.h>
#include <velmora/platform/android/android_runtime.h>
#include <velmora/platform/android/java_class.h>
#include <velmora/platform/android/java_object.h>
#include <velmora/platform/engine/console.h>
#include <velmora/platform/engine/engine.h>
#include <velmora/platform/http/http_client.h>
#include <velmora/platform/http/http_client_factory.h>
#include <velmora/registry/core.h>
#include <velmora/remote/firebase_service.h>

namespace velmora::facade {
namespace {

namespace android = platform::android;
namespace http = platform::http;

constexpr const char* kPlayerClass = "com.velmora.player.GamePlayer";

// Overrides for the connection probe. An empty url or a null client means that none is set; both
// are read and written only with m held.
struct ProbeSettings {
    std::mutex m;
    std::string url;
    std::shared_ptr<http::HttpClient> client;
};

ProbeSettings& Settings() {
    static ProbeSettings settings;
    return settings;
}

std::shared_ptr<remote::IFirebaseService> Analytics() { return registry::Core::GetService<remote::IFirebaseService>(); }

}  // namespace

const char* AdTypeName(AdType type) {
    switch (type) {
        case AdType::interstitial: return "interstitial";
        case AdType::rewarded: return "rewarded";
        case AdType::banner: return "banner";
    }
    return "";
}

// A rewarded display produces two events, the general "ad" and then "ad_video".
void AnalyticsTracker::TrackDisplay(AdType type, const std::string& placement) {
    if (type == AdType::banner) return;
    auto analytics = Analytics();
    if (!analytics) return;
    analytics->LogEvent("ad", {{"ad_type", std::string(AdTypeName(type))}, {"ad_location", placement}});
    if (type == AdType::rewarded) analytics->LogEvent("ad_video", {{"ad_location", placement}});
}

void AnalyticsTracker::TrackFill(AdType type) {
    if (type == AdType::banner) return;
    if (auto analytics = Analytics()) analytics->LogEvent("ad_fill", {{"ad_type", std::string(AdTypeName(type))}});
}

void AnalyticsTracker::TrackAdFail(AdType type, const std::string& placement) {
    if (type == AdType::banner) return;
    StartRoutine(FailureRoutine(type, placement));
}

// The placement is taken by value because the coroutine outlives the call that started it; a
// reference could dangle after the first co_await.
Routine AnalyticsTracker::FailureRoutine(AdType type, std::string placement) {
    co_await WaitForEndOfFrame{};
    std::shared_ptr<http::HttpClient> client;
    {
        // The inner scope releases the mutex before ProbeUrl, which locks the same non-recursive
        // mutex, and before the wait for the answer. The copied pointer keeps the client alive if
        // UseHttpClient replaces it meanwhile.
        auto& settings = Settings();
        std::lock_guard lock(settings.m);
        client = settings.client ? settings.client : http::HttpClientFactory::Shared();
    }
    auto request = http::HttpClientFactory::MakeGet(http::RequestKind::Tracking, ProbeUrl());
    ++pendingProbes_;
    http::HttpResponse response = co_await client->Send(std::move(request));
    --pendingProbes_;
    // An error status of 400 or above is treated like a missing connection, so the ad failure goes
    // unlogged.
    if (response.HasTransportError() || response.statusCode >= 400) {
        platform::engine::debug::LogWarning("No internet connection");
        co_return;
    }
    if (auto analytics = Analytics())
        analytics->LogEvent("ad_fail", {{"ad_type", std::string(AdTypeName(type))}, {"ad_location", placement}});
}

// An unknown screen size counts as no tablet, because ScreenDiagonalInches then returns -1 and
// IsTablet is false.
void AnalyticsTracker::TrackNoTablet() {
    if (IsTablet()) return;
    if (auto analytics = Analytics()) analytics->LogEventOnce("no_tablet");
}

// Divides the pixels of each axis by that axis's own density and applies Pythagoras. 1080 by 2160
// pixels at 400 dpi are 2.7 by 5.4 inches, a diagonal of about 6.04. Any missing object, unusable
// density or Java exception gives -1.
double AnalyticsTracker::ScreenDiagonalInches() {
    auto* engine = platform::engine::Engine::Instance();
    if (!engine || !android::AndroidRuntime::CurrentOrNull()) return -1;
    try {
        auto activity = android::JavaClass(kPlayerClass).GetStatic<android::JavaObject>("currentActivity");
        if (activity.IsNull()) return -1;
        auto windowManager = activity.Call<android::JavaObject>("getWindowManager");
        if (windowManager.IsNull()) return -1;
        auto display = windowManager.Call<android::JavaObject>("getDefaultDisplay");
        if (display.IsNull()) return -1;
        auto metrics = android::JavaClass("android.util.DisplayMetrics").New();
        // Android fills in the object passed to it, so the densities can be read only after this
        // call.
        display.Call<void>("getMetrics", metrics);
        const double xdpi = metrics.Get<float>("xdpi");
        const double ydpi = metrics.Get<float>("ydpi");
        // Written as negated comparisons so that NaN is rejected along with zero and negative
        // densities.
        if (!(xdpi > 0) || !(ydpi > 0)) return -1;
        const auto& screen = engine->GetScreen();
        const double height = screen.height / ydpi;
        const double width = screen.width / xdpi;
        const double diagonal = std::sqrt(height * height + width * width);
        return std::isfinite(diagonal) ? diagonal : -1;
    } catch (const std::exception&) {
        return -1;
    }
}

bool AnalyticsTracker::IsTablet() {
    // A small tolerance keeps a diagonal computed as 6.9999999 from float dpi on the tablet side.
    return ScreenDiagonalInches() >= kTabletDiagonalInches - 1e-6;
}

// The address given to SetProbeUrl comes first, then the local parameter, then the built-in
// default. The lock covers only the override and is released before Orbis is asked.
std::string AnalyticsTracker::ProbeUrl() {
    {
        auto& settings = Settings();
        std::lock_guard lock(settings.m);
        if (!settings.url.empty()) return settings.url;
    }
    std::string configured = Orbis::GetLocalParameter(kProbeUrlKey);
    return configured.empty() ? std::string(kDefaultProbeUrl) : configured;
}

// An empty string removes the override. A probe that has already built its request keeps the
// earlier address.
void AnalyticsTracker::SetProbeUrl(std::string url) {
    auto& settings = Settings();
    std::lock_guard lock(settings.m);
    settings.url = std::move(url);
}

// Passing null returns later probes to the shared client.
void AnalyticsTracker::UseHttpClient(std::shared_ptr<http::HttpClient> client) {
    auto& settings = Settings();
    std::lock_guard lock(settings.m);
    settings.client = std::move(client);
}

}  // namespace velmora::facade
