#pragma once
// Simulated vendor bridges: remote config
// ("com.velmora.firebase.remoteconfig.FirebaseRemoteConfigWrapper"),
// analytics ("com.quillon.sdk.firebase.core.Analytics") and crash reports
// ("com.quillon.sdk.firebase.FCrashlytics"). Each says on the console that it
// is simulated and records its calls in the runtime's call log.
//
// Remote config fetches for real: every "fetch" reads the remote table, a
// JSON object (string values as they are, other values as their JSON text),
// from the configured source: an http:// address (a GET on its own client,
// 10 s time-out) or a file (a path or a file:// address). The listener's
// callbacks (InitializeSucceeded, FetchSucceeded, FetchFailed) arrive on the
// runtime's background thread, as on a device, unless the settings say main.
// A fetch whose source cannot be read, answers a non-2xx status or holds no
// JSON object fails and keeps the last table.
//
// Analytics writes every event it receives, with its bundle's parameters, as
// one JSON line to "analytics_events.jsonl" in the persistent data directory:
//   {"t":1.25,"name":"level_start","params":{"level":1},"consent":true,"userId":null}
// "consent" is the last "setConsent" value (null before the first one).
#include <filesystem>
#include <string>

#include <velmora/platform/android_sim/simulated_android_runtime.h>

namespace velmora::platform::android_sim {

inline constexpr const char* kSimulatedRemoteConfigClass =
    "com.velmora.firebase.remoteconfig.FirebaseRemoteConfigWrapper";
inline constexpr const char* kSimulatedRemoteConfigEntryClass = "com.velmora.firebase.remoteconfig.ConfigEntry";
inline constexpr const char* kSimulatedAnalyticsClass = "com.quillon.sdk.firebase.core.Analytics";
inline constexpr const char* kSimulatedCrashlyticsClass = "com.quillon.sdk.firebase.FCrashlytics";
inline constexpr const char* kAnalyticsEventsLogName = "analytics_events.jsonl";

struct SimulatedRemoteConfigSettings {
    enum class Mode {
        Normal,  // the source's table
        Fail,    // every fetch fails
        Empty,   // every fetch succeeds with no entries
        Slow,    // the source's table, after slowSeconds
    };
    // http(s) address, file:// address or file path; empty: no entries.
    std::string source;
    Mode mode = Mode::Normal;
    double slowSeconds = 5;
    // Frames between "initialize" and InitializeSucceeded.
    int initializeFrames = 1;
    Delivery::Thread callbackThread = Delivery::Thread::Background;
    // The app instance id that "getAppInstanceId" answers.
    std::string appInstanceId = "simulated-app-instance-id";
};

// Process-wide; read at each call, so changes reach a running game. Any thread.
void SetSimulatedFirebaseSettings(const SimulatedRemoteConfigSettings& settings);
SimulatedRemoteConfigSettings SimulatedFirebaseSettings();
// "fail", "empty", "slow" or "normal"; false for other text.
bool ParseRemoteConfigMode(const std::string& text, SimulatedRemoteConfigSettings::Mode& mode);

// Adds the three classes to the simulated-class catalogue (see
// simulated_class_catalogue.h). Repeated calls change nothing.
void RegisterSimulatedFirebaseClasses();

// The analytics events log of an engine's persistent data directory.
std::filesystem::path AnalyticsEventsLogPath(const std::string& persistentDataPath);

}  // namespace velmora::platform::android_sim
