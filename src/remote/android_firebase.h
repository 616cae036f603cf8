#pragma once
// The vendor core on Android: static calls of
// "com.quillon.sdk.firebase.core.Analytics" ("logEvent" with an
// "android.os.Bundle" of the parameters, "setConsent", "setUserId",
// "setUserProperty"); initialization takes the instance ("getInstance"),
// registers a listener ("setListener") and asks for the app instance id
// ("getAppInstanceId", answered through the listener).
//
// Collection follows the Analytics consent from the registry's start-up on
// (see AnalyticsConsentRule). The listener's answer is handled on the main
// thread. Main thread otherwise.
#include <memory>
#include <string>

#include <velmora/platform/android/java_class.h>
#include <velmora/platform/android/java_proxy.h>
#include <velmora/remote/analytics_consent_rule.h>
#include <velmora/remote/firebase.h>
#include <velmora/support/event.h>

namespace velmora::remote {

class AndroidFirebase final : public IFirebase, public std::enable_shared_from_this<AndroidFirebase> {
public:
    static constexpr const char* kTypeName = "Velmora.Firebase.AndroidFirebase, Firebase";
    static constexpr const char* FirebaseAnalyticsJavaClass = "com.quillon.sdk.firebase.core.Analytics";
    static constexpr const char* ListenerInterface = "com.quillon.sdk.firebase.core.AppInstanceIdListener";
    static constexpr const char* SetListenerMethod = "setListener";
    static constexpr const char* BundleJavaClass = "android.os.Bundle";

    ~AndroidFirebase() override;

    void LogEvent(const std::string& eventName) override;
    void LogEvent(const std::string& eventName, const EventParameters& parameters) override;
    void LogEventOnce(const std::string& eventName) override;
    void SetConsent(bool hasConsent) override;
    void SetUserId(const std::string& userId) override;
    void SetUserPropertyString(const std::string& name, const std::string& propertyString) override;
    std::string AppInstanceId() const override { return appInstanceId_; }
    void SetAppInstanceId(std::string id) override { appInstanceId_ = std::move(id); }
    bool IsInitialized() const override { return isInitialized_; }
    void Initialize() override;
    void Deinitialize() override;

    // The preference that marks an event sent through LogEventOnce.
    static std::string TrackedKey(const std::string& eventName) { return "event_" + eventName + "_tracked"; }

private:
    // The process-wide class handle, opened on first use.
    platform::android::JavaClass& AnalyticsClass();
    template <class... Args>
    void CallStatic(const char* method, Args&&... args);
    void ApplyConsentRule();

    std::shared_ptr<platform::android::JavaClass> analyticsClass_;
    std::shared_ptr<platform::android::JavaProxy> proxy_;
    bool isInitialized_ = false;
    std::string appInstanceId_;
    ScopedSubscription coreInitialized_;
    AnalyticsConsentRule consentRule_;
};

// The listener handed to the Android side: AppInstanceIdReceived(String)
// stores the id through IFirebaseService on the main thread (dropped when no
// such service is registered).
class AndroidFirebaseNativeProxy final : public platform::android::JavaProxy {
public:
    AndroidFirebaseNativeProxy();
    static void AppInstanceIdReceived(const std::string& appInstanceId);
};

}  // namespace velmora::remote
