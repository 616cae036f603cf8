#pragma once
// The Android runtime of this machine: Java classes simulated in C++,
// registered by class name, driven by the headless engine's frames.
//
// - RegisterClass(name, factory) adds a simulated class (the platform's own
//   classes are registered at construction, then every class of the
//   process-wide catalogue, see simulated_class_catalogue.h). Each
//   registration writes one console line saying the class is simulated.
// - Script(class, method, handler) replaces one method (static or instance)
//   for a test: an answer, a failure (throw a JavaException), or a callback
//   delivered later with Later()/Deliver() after N frames or seconds, on the
//   main thread or on the runtime's background thread. A class that is only
//   scripted exists for the calls scripted on it.
// - Every call, constructor ("<init>"), field read ("get:<field>"), message
//   to script ("script:<object>") and call the Java side makes on a listener
//   it keeps ("proxy:<interface>") goes into one call log, in call order,
//   with its JNI signature.
// - Signatures are checked as JNI would: a member defined with a signature
//   (DefineMethod(name, "(I)V", ...)) takes only calls that fit it, and every
//   result must be of the type the call asked for (Call<std::int64_t> on a
//   method answering an int raises "java.lang.NoSuchMethodError:
//   <class>.<method>()J").
//
// The player's current activity, as plug-ins reach it, is the static field
// "currentActivity" of kPlayerClassName.
#include <cstddef>
#include <functional>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <velmora/platform/android/android_runtime.h>
#include <velmora/platform/android_sim/simulated_java_class.h>

namespace velmora::platform::engine {
class Engine;
}

namespace velmora::platform::android_sim {

// The class whose static field "currentActivity" holds the game's activity.
inline constexpr const char* kPlayerClassName = "com.velmora.player.GamePlayer";

// One entry of the call log.
struct JavaCall {
    JavaCall() = default;
    JavaCall(std::string cls, std::string m, std::string a, std::string sig = {})
        : className(std::move(cls)), method(std::move(m)), args(std::move(a)), signature(std::move(sig)) {}

    std::string className;
    std::string method;
    std::string args;       // DescribeArguments of the arguments
    std::string signature;  // the call's JNI signature ("(Ljava/lang/String;)I"; a field's type)
    // Class, method and arguments (the signature is checked on its own).
    friend bool operator==(const JavaCall& a, const JavaCall& b) {
        return a.className == b.className && a.method == b.method && a.args == b.args;
    }
};
std::ostream& operator<<(std::ostream& out, const JavaCall& call);

namespace detail {
struct SimulationCore;
}

class SimulatedAndroidRuntime final : public android::AndroidRuntime {
public:
    using ClassFactory = std::function<std::shared_ptr<SimulatedJavaClass>(SimulatedAndroidRuntime&)>;

    struct Options {
        // The engine that drives delays and receives script messages;
        // nullptr: engine::Engine::Instance() at each use.
        engine::Engine* engine = nullptr;
        bool platformClasses = true;  // java.net.URL, java.util.Locale, android.os.Bundle, ...
        bool catalogue = true;        // the classes of the process-wide catalogue
        std::string defaultLocale = "en_US";
        // Background work handed over during a frame starts only at the next
        // WaitForBackgroundThread (a simulation calls it between frames), so
        // what it posts to the main thread lands in the next frame in every
        // run, however quick it is. Off: it starts at once.
        bool backgroundBetweenFrames = false;
    };

    SimulatedAndroidRuntime();
    explicit SimulatedAndroidRuntime(Options options);
    // Stops the background thread (callbacks still waiting are dropped as
    // cancelled) and unsets itself as the current runtime.
    ~SimulatedAndroidRuntime() override;
    SimulatedAndroidRuntime(const SimulatedAndroidRuntime&) = delete;
    SimulatedAndroidRuntime& operator=(const SimulatedAndroidRuntime&) = delete;

    std::string Name() const override { return "SimulatedAndroidRuntime"; }
    std::shared_ptr<android::JavaClassRef> FindClass(const std::string& className) override;
    // Recorded, then delivered through the engine.
    void SendMessageToScript(const std::string& objectName, const std::string& method,
                             const std::string& text) override;

    // Classes. A later registration of the same name replaces the earlier one.
    void RegisterClass(const std::string& className, const ClassFactory& factory);
    // Registers an empty class to be filled in by the caller.
    SimulatedJavaClass& DefineClass(const std::string& className);
    bool HasClass(const std::string& className) const;
    std::shared_ptr<SimulatedJavaClass> FindSimulatedClass(const std::string& className) const;

    // Scripts (any thread; a call already running keeps the handler it found).
    void Script(const std::string& className, const std::string& method, SimulatedMethod handler);
    void ClearScript(const std::string& className, const std::string& method);
    // Ready-made handlers.
    static SimulatedMethod Answer(android::JavaValue value);
    static SimulatedMethod Fail(std::string exceptionClass, std::string detail);

    // Runs the callback as the delivery says. Any thread. Frame and second
    // waits need an engine (InvalidOperationException otherwise). An
    // exception from the callback is written to the console as an error.
    void Deliver(const Delivery& delivery, std::function<void()> callback);
    // Blocks until the background thread has run everything handed to it
    // (with backgroundBetweenFrames, also what that work handed over).
    void WaitForBackgroundThread();

    // A handle for the caller to a simulated object (counted as open until released).
    android::JavaValue Wrap(std::shared_ptr<SimulatedJavaObject> object);
    // The simulated object of type T behind a handle, or nullptr.
    template <class T>
    static std::shared_ptr<T> Unwrap(const android::JavaObject& object) {
        try {
            return std::dynamic_pointer_cast<T>(SimulatedObjectOf(object));
        } catch (const android::JavaException&) {
            return nullptr;
        }
    }

    // The simulated device.
    void SetDefaultLocale(const std::string& tag);  // "en_US", "tr-TR", "de"
    std::string DefaultLocale() const;
    // Packages the package manager reports as installed (the game's own
    // identifier always is).
    void InstallPackage(const std::string& packageName);
    void UninstallPackage(const std::string& packageName);
    bool IsPackageInstalled(const std::string& packageName) const;
    // The device's memory as ActivityManager.MemoryInfo.totalMem reports it
    // (default 4 GiB).
    void SetTotalMemoryBytes(std::int64_t bytes);
    std::int64_t TotalMemoryBytes() const;
    // The activity behind kPlayerClassName's "currentActivity".
    std::shared_ptr<SimulatedJavaObject> CurrentActivity() const;
    engine::Engine* GetEngine() const;

    // The call log.
    std::vector<JavaCall> CallLog() const;
    // Only the entries whose className is the given one.
    std::vector<JavaCall> CallLog(std::string_view className) const;
    void ClearCallLog();
    void Record(std::string className, std::string method, std::string args, std::string signature = {});
    // Class and object handles given to callers and not yet released.
    std::size_t OpenHandleCount() const;

    // Writes a console line (to the runtime's engine, or the current one).
    void Log(const std::string& message, bool error = false) const;

private:
    friend class SimulatedCall;
    std::shared_ptr<detail::SimulationCore> core_;
};

}  // namespace velmora::platform::android_sim
