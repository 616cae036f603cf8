#pragma once
// One suite, two runtimes: the Android layer and the bridges are tested
// against SimulatedAndroidRuntime and against JniAndroidRuntime on a real
// Java virtual machine, with the same test body.
//
// How a bridge's tests join: write them as TYPED_TEST(InteropSuite, ...) (or
// a typed suite of your own over velmora::testing::Runtimes) in
// tests/platform/android_jni/, reach Java only through AndroidRuntime, and
// read what the Java side saw with this->rt.Record(). A class the bridge
// calls needs both a simulated class (DefineSimulatedStandIns below, or the
// catalogue) and a Java stand-in under java/standins/ that records each call
// with com.velmora.testing.CallRecord.record(class, method, args...).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <sstream>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <velmora/platform/android/java_proxy.h>
#include <velmora/platform/android_sim/simulated_android_runtime.h>
#include <velmora/platform/android_jni/jni_android_runtime.h>
#include <velmora/support/utf.h>

namespace velmora::testing {

namespace android = platform::android;
namespace android_sim = platform::android_sim;

// The classes whose calls both runtimes record: the Java stand-ins record
// themselves, the simulation's call log is filtered to these classes.
inline const std::set<std::string>& RecordedClasses() {
    static const std::set<std::string> classes = {
        "com.velmora.testing.RecordingPlugin", "android.os.Bundle", "android.content.Intent",
        "android.content.pm.PackageManager", "android.app.Activity",
        // the privacy bridges (privacy_bridges_suite_test.cpp)
        "com.quillon.privacy.PrivacyPopup", "com.velmora.gaid.GoogleAdvertisingId",
        "com.velmora.advertisements.NativeAdvertisements",
        // the web-view ad bridge (web_view_bridge_suite_test.cpp)
        "com.quillon.crosspromotion.WebViewBanner", "com.quillon.crosspromotion.WebViewInterstitial",
        "com.quillon.crosspromotion.WebViewRewarded",
        // the facade's bridges (facade_bridges_suite_test.cpp)
        "android.view.WindowManager", "android.view.Display", "com.quillon.sdk.utility.NativeUtility",
        // the mediation adapter's (mediation_adapter_bridges_suite_test.cpp)
        "com.ironsource.adqualitysdk.sdk.IronSourceAdQuality", "com.facebook.ads.AdSettings",
        "android.app.ActivityManager"};
    return classes;
}

// The simulated side of java/standins/com/velmora/testing/RecordingPlugin.java.
inline void DefineSimulatedStandIns(android_sim::SimulatedAndroidRuntime& rt) {
    using android::JavaObject;
    using android::JavaValue;
    using android_sim::SimulatedCall;
    struct Plugin : android_sim::SimulatedJavaObject {
        explicit Plugin(std::string n)
            : SimulatedJavaObject("com.velmora.testing.RecordingPlugin"), name(std::move(n)) {
            DefineMethod("name", "()Ljava/lang/String;", [this](SimulatedCall&) { return JavaValue(name); });
            DefineField("level", [this] { return JavaValue(static_cast<std::int32_t>(name.size())); });
        }
        std::string name;
    };
    struct State {
        std::mutex m;
        JavaObject listener;
    };
    auto state = std::make_shared<State>();
    auto listener = [state] {
        std::lock_guard lock(state->m);
        return state->listener;
    };
    auto& cls = rt.DefineClass("com.velmora.testing.RecordingPlugin");
    cls.DefineConstructor([](SimulatedCall& call) { return std::make_shared<Plugin>(call.Arg<std::string>(0)); });
    cls.DefineStaticField("VERSION", [] { return JavaValue("1.0"); });
    auto echo = [](const char* name, const char* sig) { return std::pair<std::string, std::string>{name, sig}; };
    for (const auto& [name, sig] : {echo("echo", "(Ljava/lang/String;)Ljava/lang/String;"), echo("echoLong", "(J)J"),
                                    echo("echoDouble", "(D)D"), echo("echoFloat", "(F)F"), echo("echoBoolean", "(Z)Z"),
                                    echo("echoStrings", "([Ljava/lang/String;)[Ljava/lang/String;")})
        cls.DefineStaticMethod(name, sig, [](SimulatedCall& call) {
            call.ExpectArgs(1);
            return call.Args()[0];
        });
    // What Java's "a\uD800b" becomes here: the unpaired surrogate is U+FFFD.
    cls.DefineStaticMethod("loneSurrogate", "()Ljava/lang/String;", [](SimulatedCall&) {
        return JavaValue(
            "a\xEF\xBF\xBD"
            "b");
    });
    cls.DefineStaticMethod("reverse", "([B)[B", [](SimulatedCall& call) {
        auto bytes = call.Arg<android::JavaByteArray>(0).Bytes();
        std::reverse(bytes.begin(), bytes.end());
        return JavaValue(android::JavaByteArray(std::move(bytes)));
    });
    cls.DefineStaticMethod("fill", "([BI)V", [](SimulatedCall& call) {
        auto buffer = call.Arg<android::JavaByteArray>(0);
        std::fill(buffer.Bytes().begin(), buffer.Bytes().end(), static_cast<std::uint8_t>(call.Arg<int>(1)));
        return JavaValue();
    });
    cls.DefineStaticMethod("fail", "(Ljava/lang/String;)V", [](SimulatedCall& call) -> JavaValue {
        call.Throw("java.lang.IllegalStateException", call.Arg<std::string>(0));
    });
    cls.DefineStaticMethod("describe", "(Landroid/os/Bundle;)Ljava/lang/String;", [](SimulatedCall& call) {
        JavaObject bundle = call.Arg<JavaObject>(0);
        return JavaValue(bundle.IsNull() ? std::string("none") : bundle.Describe());
    });
    cls.DefineStaticMethod("listen", "(Lcom/velmora/testing/ResultListener;)V", [state](SimulatedCall& call) {
        JavaObject kept = call.RetainArg(0);
        std::lock_guard lock(state->m);
        state->listener = kept;
        return JavaValue();
    });
    cls.DefineStaticMethod("forget", "()V", [state](SimulatedCall&) {
        std::lock_guard lock(state->m);
        state->listener = JavaObject();
        return JavaValue();
    });
    cls.DefineStaticMethod("answer", "(Ljava/lang/String;Z)Ljava/lang/String;", [listener](SimulatedCall& call) {
        JavaObject l = listener();
        l.Call<void>("onResult", call.Arg<std::string>(0), call.Arg<bool>(1));
        return JavaValue(l.Call<std::string>("name"));
    });
    auto answerOrFailure = [](JavaObject l, std::string id, bool ok) -> std::string {
        try {
            l.Call<void>("onResult", id, ok);
            return "answered";
        } catch (const android::JavaException& e) {
            return e.JavaClassName() + ": " + e.Detail();
        }
    };
    cls.DefineStaticMethod("answerFromOwnThread", "(Ljava/lang/String;Z)Ljava/lang/String;",
                           [listener, answerOrFailure](SimulatedCall& call) {
                               std::string result;
                               std::thread t([&, l = listener(), id = call.Arg<std::string>(0),
                                              ok = call.Arg<bool>(1)] { result = answerOrFailure(l, id, ok); });
                               t.join();
                               return JavaValue(result);
                           });
    cls.DefineStaticMethod(
        "tryAnswer", "(Ljava/lang/String;Z)Ljava/lang/String;", [listener, answerOrFailure](SimulatedCall& call) {
            return JavaValue(answerOrFailure(listener(), call.Arg<std::string>(0), call.Arg<bool>(1)));
        });
    cls.DefineStaticMethod("sendFromOwnThread", "(Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;)V",
                           [](SimulatedCall& call) {
                               auto& runtime = call.Runtime();
                               std::thread t([&runtime, o = call.Arg<std::string>(0), m = call.Arg<std::string>(1),
                                              x = call.Arg<std::string>(2)] { runtime.SendMessageToScript(o, m, x); });
                               t.join();
                               return JavaValue();
                           });
    auto& text = rt.DefineClass("com.velmora.testing.Text");
    text.DefineStaticMethod("length", "(Ljava/lang/String;)I", [](SimulatedCall& call) {
        return JavaValue(static_cast<std::int32_t>(utf::Utf16Length(call.Arg<std::string>(0))));
    });
}

// What a typed test can use without knowing its runtime. Anything specific to one side is reached
// through Simulated() or Jni() on the concrete class, behind a compile-time check.
class RuntimeUnderTest {
public:
    virtual ~RuntimeUnderTest() = default;
    virtual android::AndroidRuntime& Runtime() = 0;
    virtual bool IsJni() const = 0;
    // The calls of RecordedClasses() the Java side saw, in order (no field reads).
    virtual std::vector<android_sim::JavaCall> Record() = 0;
    virtual void InstallPackage(const std::string& packageName) = 0;
    // Makes the Java side drop what it no longer reaches; true once `done` holds.
    virtual bool CollectUntil(const std::function<bool()>& done) { return done(); }
};

class SimulatedUnderTest : public RuntimeUnderTest {
public:
    SimulatedUnderTest() { DefineSimulatedStandIns(rt_); }
    android::AndroidRuntime& Runtime() override { return rt_; }
    bool IsJni() const override { return false; }
    std::vector<android_sim::JavaCall> Record() override {
        std::vector<android_sim::JavaCall> calls;
        for (const auto& call : rt_.CallLog())
            if (RecordedClasses().count(call.className) && call.method.rfind("get:", 0) != 0) calls.push_back(call);
        return calls;
    }
    void InstallPackage(const std::string& packageName) override { rt_.InstallPackage(packageName); }
    android_sim::SimulatedAndroidRuntime& Simulated() { return rt_; }

private:
    android_sim::SimulatedAndroidRuntime rt_;
};

// Where the build put libjvm and the jars (compile definitions of the test target).
inline platform::android_jni::JniAndroidRuntime::DesktopOptions TestVmOptions() {
    platform::android_jni::JniAndroidRuntime::DesktopOptions options;
    options.jvmLibrary = VELMORA_JVM_LIBRARY;
    options.classPath = {VELMORA_INTEROP_JAR, VELMORA_STANDINS_JAR};
    // Every call must be followed by an exception check: -Xcheck:jni prints a
    // warning otherwise, and ctest fails the test on it.
    options.vmOptions = {"-Xcheck:jni", "-Xmx256m"};
    // More options, space-separated (for example a sanitizer build's).
    if (const char* extra = std::getenv("VELMORA_JVM_OPTIONS")) {
        // Splits on whitespace, so a single option cannot itself contain a space. These come after
        // the fixed options above.
        std::istringstream words(extra);
        for (std::string word; words >> word;) options.vmOptions.push_back(word);
    }
    return options;
}

class JniUnderTest : public RuntimeUnderTest {
public:
    JniUnderTest() : rt_(platform::android_jni::JniAndroidRuntime::CreateDesktop(TestVmOptions())) {
        // The record is kept in a Java class, not in this object, so calls made by an earlier test
        // in the same process could still be in it.
        android::JavaClass(*rt_, "com.velmora.testing.CallRecord").CallStatic<void>("clear");
    }
    android::AndroidRuntime& Runtime() override { return *rt_; }
    bool IsJni() const override { return true; }
    std::vector<android_sim::JavaCall> Record() override {
        const auto entries =
            android::JavaClass(*rt_, "com.velmora.testing.CallRecord").CallStatic<std::vector<std::string>>("entries");
        std::vector<android_sim::JavaCall> calls;
        for (const auto& entry : entries) {
            // An entry is class, method and arguments separated by tabs, so both tabs must be
            // there even when there are no arguments. "C\tm\tx, y" has them at 1 and 3 and yields
            // "C", "m" and "x, y". Everything after the second tab belongs to the arguments,
            // further tabs included.
            const auto a = entry.find('\t'), b = entry.find('\t', a + 1);
            calls.push_back({entry.substr(0, a), entry.substr(a + 1, b - a - 1), entry.substr(b + 1)});
        }
        return calls;
    }
    void InstallPackage(const std::string& packageName) override {
        android::JavaClass(*rt_, "android.content.pm.PackageManager").CallStatic<void>("install", packageName);
    }
    bool CollectUntil(const std::function<bool()>& done) override {
        android::JavaClass system(*rt_, "java.lang.System");
        // System.gc is a request, and the clean-up it sets off may finish later on another thread,
        // hence the repeated tries with a pause. With 200 rounds of 10 ms it gives up after a
        // little over two seconds. If the condition already holds, no collection is requested.
        for (int i = 0; i < 200 && !done(); ++i) {
            system.CallStatic<void>("gc");
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // Asked once more because the last round may have been the one that made it true.
        return done();
    }
    platform::android_jni::JniAndroidRuntime& Jni() { return *rt_; }

private:
    std::unique_ptr<platform::android_jni::JniAndroidRuntime> rt_;
};

using Runtimes = ::testing::Types<SimulatedUnderTest, JniUnderTest>;

// The test framework calls GetName for each type in the list. The index is ignored since the type
// alone decides, and everything but JniUnderTest is called "Simulated", so a third runtime would
// need a case of its own.
struct RuntimeNames {
    template <class T>
    static std::string GetName(int) {
        return std::is_same_v<T, JniUnderTest> ? "Jni" : "Simulated";
    }
};

}  // namespace velmora::testing
