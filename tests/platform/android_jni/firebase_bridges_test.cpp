// The remote-config, analytics and crash-report bridges on both runtimes: the
// same calls reach the simulated classes and the Java stand-ins
// (java/standins/com/velmora/firebase, java/standins/com/quillon/sdk/firebase).
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

#include "engine_harness.h"
#include <velmora/platform/android_sim/simulated_firebase_classes.h>
#include <velmora/remote/android_firebase.h>
#include <velmora/remote/android_firebase_crashlytics_service.h>
#include <velmora/remote/android_firebase_remote_config.h>
#include "runtime_under_test.h"
#include <velmora/support/errors.h>
#include <velmora/support/main_thread.h>
#include "temp_dir.h"

using namespace velmora;
using namespace velmora::platform::android;
using velmora::platform::android_sim::JavaCall;

namespace {

// Drives the remote-config, analytics and crash-report services through their C++ interface and
// compares the Java calls that result, with arguments and order. The fixture registers the
// simulated vendor classes before its runtime is built and lets frames pass until answers from
// Java's threads have arrived. The class names below serve both to filter the record and to state
// the expected entries, so a test sees only the classes it asks for.
constexpr const char* kRemoteConfig = "com.velmora.firebase.remoteconfig.FirebaseRemoteConfigWrapper";
constexpr const char* kAnalytics = "com.quillon.sdk.firebase.core.Analytics";
constexpr const char* kCrashlytics = "com.quillon.sdk.firebase.FCrashlytics";
constexpr const char* kBundle = "android.os.Bundle";

// Registers the simulated vendor classes before the runtime is built.
struct WithSimulatedVendorClasses {
    WithSimulatedVendorClasses() {
        platform::android_sim::RegisterSimulatedFirebaseClasses();
        // Starts from default settings, because SetNextTable leaves behind a source path inside
        // the previous test's own directory.
        platform::android_sim::SetSimulatedFirebaseSettings({});
    }
};

// The registration is a base class, not a member, because bases are constructed before members and
// rt is a member. dir is declared before rt, so the table file's directory outlives the runtime
// that reads from it.
template <class R>
struct FirebaseBridges : ::testing::Test, WithSimulatedVendorClasses {
    static constexpr bool kJni = std::is_same_v<R, velmora::testing::JniUnderTest>;
    velmora::testing::EngineHarness h;
    velmora::testing::TempDir dir;
    R rt;
    void SetUp() override { AndroidRuntime::SetCurrent(&rt.Runtime()); }
    // The Java singletons let go of this test's listeners, so that its
    // proxies can be collected before the next test in the process.
    void TearDown() override {
        if constexpr (kJni) {
            JavaClass(kRemoteConfig).CallStatic("forgetListener");
            JavaClass(kAnalytics).CallStatic("forgetListener");
        }
    }

    // What the Java side saw of these classes, in order (no field reads).
    std::vector<JavaCall> Calls(std::initializer_list<std::string> classes) {
        std::vector<JavaCall> all;
        if constexpr (kJni)
            all = rt.Record();
        else
            all = rt.Simulated().CallLog();
        std::vector<JavaCall> out;
        // Calls on other classes are dropped, while the order across the requested ones is kept.
        // rfind(..., 0) can match only at position 0, so it is a prefix test: a field read logged
        // as "get:" plus a name is left out, but getInstance stays.
        for (const auto& c : all)
            if (std::find(classes.begin(), classes.end(), c.className) != classes.end() &&
                c.method.rfind("get:", 0) != 0)
                out.push_back(c);
        return out;
    }
    // The table the next fetch answers.
    void SetNextTable(const std::vector<std::string>& keysAndValues) {
        if constexpr (kJni) {
            JavaClass(kRemoteConfig).CallStatic("setNextTable", keysAndValues);
        } else {
            // Builds one JSON object from the pairs: A, 1, B, 2 becomes {"A":"1","B":"2"}. Nothing
            // is escaped, so keys and values must contain no quotes or backslashes. A last key
            // without a value is left out. A repeated key is written twice on purpose, so that the
            // reader has to settle which entry counts.
            std::string json = "{";
            for (std::size_t i = 0; i + 1 < keysAndValues.size(); i += 2)
                json += (i ? "," : "") + ("\"" + keysAndValues[i] + "\":\"" + keysAndValues[i + 1] + "\"");
            dir.Write("table.json", json + "}");
            platform::android_sim::SimulatedRemoteConfigSettings s;
            s.source = (dir / "table.json").string();
            platform::android_sim::SetSimulatedFirebaseSettings(s);
        }
    }
    // Frames until `done` holds; the Java side's threads answer meanwhile.
    bool Until(const std::function<bool()>& done) {
        // The condition is tested before each frame, so one that already holds costs no frame. The
        // simulation waits for its background thread before the frame, so that finished answers
        // are there for it, and again afterwards, because the frame may have started new work.
        // Dispatch then runs what was posted to the main thread. With JNI there is no such wait:
        // the frames merely give Java's threads time, up to 300 of them.
        for (int i = 0; i < 300 && !done(); ++i) {
            if constexpr (!kJni) rt.Simulated().WaitForBackgroundThread();
            h.Frames(1);
            if constexpr (!kJni) rt.Simulated().WaitForBackgroundThread();
            main_thread::Queue().Dispatch();
        }
        // Tested once more because the loop ends after frame 300 without looking at what that
        // frame achieved.
        return done();
    }
};
TYPED_TEST_SUITE(FirebaseBridges, velmora::testing::Runtimes, velmora::testing::RuntimeNames);

TYPED_TEST(FirebaseBridges, RemoteConfigCallSequenceAndTable) {
    this->SetNextTable({"CONTROLS_TYPE", "2", "CP_ACTIVE", "TRUE", "CONTROLS_TYPE", "1"});
    auto config = std::make_shared<remote::AndroidFirebaseRemoteConfig>();
    std::vector<bool> onMainThread;
    // Both subscriptions are named locals so that they last for the whole test. They are declared
    // after the variables their handlers capture by reference, and so end before those do.
    ScopedSubscription ready = config->FirebaseRemoteConfigInitializedSuccessful() += [&] {
        onMainThread.push_back(main_thread::IsMainThread());
    };
    int loads = 0;
    ScopedSubscription loaded = config->RemoteConfigLoadingSucceeded() += [&](const remote::RemoteConfigTable&) {
        onMainThread.push_back(main_thread::IsMainThread());
        ++loads;
    };
    config->Initialize();
    // The answer to Initialize arrives later, through the listener. Asserting here keeps the fetch
    // from running on a configuration that never became ready.
    ASSERT_TRUE(this->Until([&] { return config->IsRemoteConfigInitialized(); }));
    config->FetchRemoteConfig();
    ASSERT_TRUE(this->Until([&] { return loads == 1; }));

    const std::string listener = "proxy:com.velmora.firebase.remoteconfig.FirebaseRemoteConfigListener";
    // setListener has to precede initialize, or the answer could arrive with nobody listening. The
    // L shows that the argument crossed as a Java long. The entries are read only after the fetch.
    EXPECT_EQ(this->Calls({kRemoteConfig}), (std::vector<JavaCall>{{kRemoteConfig, "getInstance", ""},
                                                                   {kRemoteConfig, "setListener", listener},
                                                                   {kRemoteConfig, "initialize", "3600L"},
                                                                   {kRemoteConfig, "fetch", ""},
                                                                   {kRemoteConfig, "getConfigEntries", ""}}));
    // Of two entries with one key, the last wins.
    EXPECT_EQ(config->RemoteConfig(), (remote::RemoteConfigTable{{"CONTROLS_TYPE", "1"}, {"CP_ACTIVE", "TRUE"}}));
    // One element from each handler, so an event raised twice would show up here as well as one
    // raised on another thread.
    EXPECT_EQ(onMainThread, (std::vector<bool>{true, true}));
    config->Deinitialize();
}

TYPED_TEST(FirebaseBridges, AnalyticsCallSequenceAndBundle) {
    auto analytics = std::make_shared<remote::AndroidFirebase>();
    analytics->Initialize();
    // Six of the seven parameters reach the Bundle: the time point under "when" is left out
    // without stopping the event. The puts follow the order of the keys, so bonus comes first
    // although level was passed first.
    analytics->LogEvent("level_end", {{"level", std::int32_t{3}},
                                      {"result", std::string("won")},
                                      {"when", std::chrono::system_clock::now()},
                                      {"score", 1.5},
                                      {"bonus", true},
                                      {"ratio", 0.25f},
                                      {"total", std::int64_t{1234567890123}}});
    // Without parameters no Bundle is made; the expected record holds a single Bundle constructor,
    // from the event above.
    analytics->LogEvent("session_start");
    analytics->SetConsent(true);
    analytics->SetUserId("p1");
    analytics->SetUserPropertyString("tier", "gold");
    // Lets callbacks still queued for the main thread run; an empty queue costs no frame. The
    // result is ignored because the comparison below is the actual check.
    this->Until([] { return main_thread::Queue().IsEmpty(); });

    // The C++ type picks the put method: int32 3 goes to putInt, int64 to putLong and is shown
    // with an L, float to putFloat with an f, double to putDouble with no suffix.
    EXPECT_EQ(
        this->Calls({kAnalytics, kBundle}),
        (std::vector<JavaCall>{
            {kAnalytics, "getInstance", ""},
            {kAnalytics, "setListener", "proxy:com.quillon.sdk.firebase.core.AppInstanceIdListener"},
            {kAnalytics, "getAppInstanceId", ""},
            {kBundle, "<init>", ""},
            {kBundle, "putBoolean", "bonus, true"},
            {kBundle, "putInt", "level, 3"},
            {kBundle, "putFloat", "ratio, 0.25f"},
            {kBundle, "putString", "result, won"},
            {kBundle, "putDouble", "score, 1.5"},
            {kBundle, "putLong", "total, 1234567890123L"},
            {kAnalytics, "logEvent",
             "level_end, Bundle[{bonus=true, level=3, ratio=0.25f, result=won, score=1.5, total=1234567890123L}]"},
            {kAnalytics, "logEvent", "session_start"},
            {kAnalytics, "setConsent", "true"},
            {kAnalytics, "setUserId", "p1"},
            {kAnalytics, "setUserProperty", "tier, gold"},
        }));
    analytics->Deinitialize();
}

TYPED_TEST(FirebaseBridges, CrashReportCallSequence) {
    remote::AndroidFirebaseCrashlyticsService crash;
    crash.Initialize();
    // A string literal converts to bool more readily than to std::string in overload resolution.
    // The expected "s, text" shows that it still crosses as text; taken as a bool it would read
    // "s, true".
    crash.SetCustomKey("s", "text");
    crash.SetCustomKey("i", std::int32_t{4});
    crash.SetCustomKey("f", 1.5f);
    crash.SetCustomKey("b", true);
    crash.LogMessage("hello");
    crash.SetUserId("player-1");
    // The exception crosses as a single string, its class name, a colon and the message, not as a
    // Java exception object.
    crash.LogException(InvalidOperationException("broken"));
    crash.SetCrashlyticsCollectionEnabled(false);
    // Starts with the first key: Initialize leaves no call on this class.
    EXPECT_EQ(this->Calls({kCrashlytics}),
              (std::vector<JavaCall>{{kCrashlytics, "setCustomKey", "s, text"},
                                     {kCrashlytics, "setCustomKey", "i, 4"},
                                     {kCrashlytics, "setCustomKey", "f, 1.5f"},
                                     {kCrashlytics, "setCustomKey", "b, true"},
                                     {kCrashlytics, "logMessage", "hello"},
                                     {kCrashlytics, "setUserId", "player-1"},
                                     {kCrashlytics, "logException", "System.InvalidOperationException: broken"},
                                     {kCrashlytics, "setCrashlyticsCollectionEnabled", "false"}}));
    crash.Deinitialize();
}

}  // namespace
