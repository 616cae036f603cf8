/*
 * Forwards analytics calls to static methods of the Java class, with CallStatic as the common path
 * that opens the class and turns exceptions into log lines. Initialize registers the listener
 * proxy and asks for the app instance id, which comes back later through the proxy, the main
 * thread and the registered IFirebaseService. The consent rule needs the registry's services, so
 * it starts at once or when the registry reports success. Deinitialize ends the pending wait, the
 * rule and the handles.
 */
#include <velmora/remote/android_firebase.h>

#include <cstdint>

#include <velmora/registry/core.h>
#include <velmora/foundation/thread_utility.h>
#include <velmora/logging/log.h>
#include <velmora/platform/engine/engine.h>
#include <velmora/remote/firebase_service.h>

namespace velmora::remote {

using logging::Log;
using platform::android::JavaClass;
using platform::android::JavaMember;
using platform::android::JavaObject;
using platform::android::JavaValue;
using registry::Core;

namespace {

// The bundle value of a parameter, by its type; nothing for other types.
bool PutParameter(JavaObject& bundle, const std::string& key, const std::any& value) {
    // The pointer form of any_cast matches the exact stored type and converts nothing: an
    // std::int32_t 5 becomes putInt and an std::int64_t 5 becomes putLong, while an unsigned 5
    // matches no line and is left out of the bundle. The comma expression makes the call and then
    // returns true.
    if (auto* i = std::any_cast<std::int32_t>(&value)) return bundle.Call("putInt", key, *i), true;
    if (auto* s = std::any_cast<std::string>(&value)) return bundle.Call("putString", key, *s), true;
    // A null C string is sent as empty text, since building an std::string from a null pointer is
    // undefined.
    if (auto* c = std::any_cast<const char*>(&value))
        return bundle.Call("putString", key, std::string(*c ? *c : "")), true;
    if (auto* b = std::any_cast<bool>(&value)) return bundle.Call("putBoolean", key, *b), true;
    if (auto* f = std::any_cast<float>(&value)) return bundle.Call("putFloat", key, *f), true;
    if (auto* d = std::any_cast<double>(&value)) return bundle.Call("putDouble", key, *d), true;
    if (auto* l = std::any_cast<std::int64_t>(&value)) return bundle.Call("putLong", key, *l), true;
    return false;
}

}  // namespace

AndroidFirebaseNativeProxy::AndroidFirebaseNativeProxy() : JavaProxy(AndroidFirebase::ListenerInterface) {
    On("AppInstanceIdReceived", [](const std::vector<JavaValue>& args) {
        // The id is copied out of the Java arguments before the thread change, so the posted work
        // owns a plain string and needs neither the arguments nor this proxy. A call without
        // arguments gives an empty id.
        std::string id = args.empty() ? std::string() : args[0].As<std::string>();
        foundation::ThreadUtility::ExecuteOnMainThread([id = std::move(id)] { AppInstanceIdReceived(id); });
        return JavaValue();
    });
}

void AndroidFirebaseNativeProxy::AppInstanceIdReceived(const std::string& appInstanceId) {
    if (auto service = Core::GetService<IFirebaseService>()) service->SetAppInstanceId(appInstanceId);
}

AndroidFirebase::~AndroidFirebase() {
    if (analyticsClass_) analyticsClass_->Dispose();
}

JavaClass& AndroidFirebase::AnalyticsClass() {
    // A released handle is replaced too, so a call made after Deinitialize opens the class again.
    if (!analyticsClass_ || analyticsClass_->IsReleased())
        analyticsClass_ = std::make_shared<JavaClass>(FirebaseAnalyticsJavaClass);
    return *analyticsClass_;
}

template <class... Args>
void AndroidFirebase::CallStatic(const char* method, Args&&... args) {
    // Opening the class is inside the try as well, so that failure is logged like a failing call.
    try {
        AnalyticsClass().CallStatic(method, std::forward<Args>(args)...);
    } catch (const std::exception& e) {
        Log::ErrorFormat("AndroidFirebase :: {0} failed: {1}", method, e.what());
    }
}

void AndroidFirebase::Initialize() {
    if (isInitialized_) return;
    try {
        JavaObject instance = AnalyticsClass().CallStatic<JavaObject>(
            JavaMember("getInstance").Returning(FirebaseAnalyticsJavaClass));
        auto proxy = std::make_shared<AndroidFirebaseNativeProxy>();
        instance.Call(SetListenerMethod, proxy);
        instance.Call("getAppInstanceId");
        instance.Dispose();
        // Kept only after the Java calls have passed. On an exception isInitialized_ stays false,
        // and a later Initialize tries again.
        proxy_ = std::move(proxy);
    } catch (const std::exception& e) {
        Log::ErrorFormat("AndroidFirebase :: Initialize failed: {0}", e.what());
        return;
    }
    if (Core::IsInitialized()) {
        ApplyConsentRule();
    } else {
        coreInitialized_ = Core::InitializationSucceeded() += [this] {
            coreInitialized_.Reset();
            ApplyConsentRule();
        };
    }
    isInitialized_ = true;
}

void AndroidFirebase::ApplyConsentRule() {
    consentRule_.Start([this](bool collect) { SetConsent(collect); });
}

void AndroidFirebase::Deinitialize() {
    isInitialized_ = false;
    // Ends a wait for the registry that is still pending; otherwise its success would start the
    // consent rule after this shutdown.
    coreInitialized_.Reset();
    consentRule_.Stop();
    proxy_.reset();
    if (analyticsClass_) analyticsClass_->Dispose();
    analyticsClass_.reset();
}

void AndroidFirebase::LogEvent(const std::string& eventName) { CallStatic("logEvent", eventName); }

void AndroidFirebase::LogEvent(const std::string& eventName, const EventParameters& parameters) {
    // Declared outside the try so the catch can dispose of it as well. If filling it throws, the
    // event is not sent at all.
    JavaObject bundle;
    try {
        bundle = JavaClass(BundleJavaClass).New();
        for (const auto& [key, value] : parameters) PutParameter(bundle, key, value);
    } catch (const std::exception& e) {
        bundle.Dispose();
        Log::ErrorFormat("AndroidFirebase :: LogEvent {0} failed: {1}", eventName, e.what());
        return;
    }
    CallStatic("logEvent", eventName, platform::android::JavaArg::Object(BundleJavaClass, bundle));
    bundle.Dispose();
}

void AndroidFirebase::LogEventOnce(const std::string& eventName) {
    auto* engine = platform::engine::Engine::Instance();
    if (!engine) {
        Log::WarningFormat("AndroidFirebase :: LogEventOnce {0}: no preference store to mark it in, not sent",
                           eventName);
        return;
    }
    auto& prefs = engine->Prefs();
    const std::string key = TrackedKey(eventName);
    // For the event "win" the key is "event_win_tracked"; a stored value other than 0 means it was
    // already handled. The mark also stays when the send fails, because CallStatic only logs the
    // error.
    if (prefs.GetInt(key, 0) != 0) return;
    // Marked (and saved) before sending, so the event never goes out twice.
    prefs.SetInt(key, 1);
    prefs.Save();
    LogEvent(eventName);
}

void AndroidFirebase::SetConsent(bool hasConsent) { CallStatic("setConsent", hasConsent); }
void AndroidFirebase::SetUserId(const std::string& userId) { CallStatic("setUserId", userId); }
void AndroidFirebase::SetUserPropertyString(const std::string& name, const std::string& propertyString) {
    CallStatic("setUserProperty", name, propertyString);
}

}  // namespace velmora::remote
