/*
 * Registers three simulated Java classes in the catalogue and remembers what callers did to them.
 * The method bodies check their arguments, then write to one process-wide state record under one
 * mutex; tests read a copy of it or set the country it answers with. RegisterSimulatedAdClasses
 * has to run before a runtime can pick the classes up from the catalogue, and running it again
 * resets the record.
 */
#include <velmora/platform/android_sim/simulated_ad_classes.h>

#include <mutex>

#include <velmora/platform/android_sim/simulated_class_catalogue.h>
#include <velmora/platform/android_sim/simulated_java_class.h>

namespace velmora::platform::android_sim {
namespace {

std::mutex& StateMutex() {
    static std::mutex m;
    return m;
}
// The reference is unguarded: hold StateMutex for as long as it is used.
SimulatedAdClassesStateData& State() {
    static SimulatedAdClassesStateData state;
    return state;
}

class SimulatedAdQuality : public SimulatedJavaObject {
public:
    SimulatedAdQuality() : SimulatedJavaObject(kSimulatedAdQualityClass) {
        DefineMethod("initialize", [](SimulatedCall& call) {
            call.ExpectArgs(2);
            auto activity = call.Arg<android::JavaObject>(0);
            auto key = call.Arg<std::optional<std::string>>(1);
            if (activity.IsNull()) call.Throw("java.lang.NullPointerException", "activity is null");
            if (!key || key->empty()) call.Throw("java.lang.IllegalArgumentException", "appKey is empty");
            // The lock is taken after the argument checks, so a refused initialize leaves the
            // earlier state as it was.
            std::lock_guard lock(StateMutex());
            State().adQualityInitialized = true;
            State().adQualityAppKey = *key;
            return android::JavaValue();
        });
        DefineMethod("setUserConsent", [](SimulatedCall& call) {
            call.ExpectArgs(1);
            const bool consent = call.Arg<bool>(0);
            std::lock_guard lock(StateMutex());
            // The field is an optional, so a consent of false stays distinct from a consent that
            // was never set.
            State().adQualityConsent = consent;
            return android::JavaValue();
        });
    }
};

}  // namespace

void RegisterSimulatedAdClasses() {
    {
        std::lock_guard lock(StateMutex());
        // The reset also brings the country back to its default, so SetSimulatedCountryCode must
        // come after this call.
        State() = {};
    }
    RegisterSimulatedClass(kSimulatedAdQualityClass, [](SimulatedAndroidRuntime& runtime) {
        auto cls = std::make_shared<SimulatedJavaClass>(kSimulatedAdQualityClass);
        // Made once per run of the factory and captured by getInstance, so repeated calls reach
        // the same object, each through a new handle.
        auto instance = std::make_shared<SimulatedAdQuality>();
        cls->DefineStaticMethod("getInstance", [instance](SimulatedCall& call) {
            call.ExpectArgs(0);
            return call.Wrap(instance);
        });
        runtime.Log(std::string(kSimulatedAdQualityClass) + " is simulated: no ad is inspected");
        return cls;
    });
    RegisterSimulatedClass(kSimulatedAdSettingsClass, [](SimulatedAndroidRuntime&) {
        auto cls = std::make_shared<SimulatedJavaClass>(kSimulatedAdSettingsClass);
        cls->DefineStaticMethod("setDataProcessingOptions", [](SimulatedCall& call) {
            call.ExpectArgs(3);
            // The entry is filled before locking, so an argument of the wrong type fails without
            // adding a half-filled record.
            SimulatedAdClassesStateData::DataProcessing entry;
            entry.options = call.Arg<std::vector<std::string>>(0);
            entry.country = call.Arg<std::int32_t>(1);
            entry.state = call.Arg<std::int32_t>(2);
            std::lock_guard lock(StateMutex());
            State().dataProcessing.push_back(std::move(entry));
            return android::JavaValue();
        });
        return cls;
    });
    RegisterSimulatedClass(kSimulatedCountryPluginClass, [](SimulatedAndroidRuntime&) {
        auto cls = std::make_shared<SimulatedJavaClass>(kSimulatedCountryPluginClass);
        cls->DefineStaticMethod("getCountryCode", [](SimulatedCall& call) {
            call.ExpectArgs(0);
            std::lock_guard lock(StateMutex());
            if (State().countryCode3.empty()) return android::JavaValue();
            return android::JavaValue(State().countryCode3);
        });
        return cls;
    });
}

// Returns a copy made under the lock, so the caller can read it while other threads go on calling.
SimulatedAdClassesStateData SimulatedAdClassesState() {
    std::lock_guard lock(StateMutex());
    return State();
}

void SetSimulatedCountryCode(const std::string& threeLetterCode) {
    std::lock_guard lock(StateMutex());
    State().countryCode3 = threeLetterCode;
}

}  // namespace velmora::platform::android_sim
