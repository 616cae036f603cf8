#pragma once
// Crash reports on Android: static calls of "com.quillon.sdk.firebase.FCrashlytics".
// An error goes to "logException" as one text, "<type>: <message>" (with
// the inner errors of the system's own errors on further lines).
//
// Initialization opens the class and, when a consent service is registered,
// follows the Analytics consent with "setCrashlyticsCollectionEnabled" (see
// AnalyticsConsentRule); without one the vendor's default stays.
#include <memory>

#include <velmora/registry/core_service.h>
#include <velmora/platform/android/java_class.h>
#include <velmora/remote/analytics_consent_rule.h>
#include <velmora/remote/firebase_crashlytics_service.h>

namespace velmora::remote {

class AndroidFirebaseCrashlyticsService : public registry::CoreService, public virtual IFirebaseCrashlyticsService {
public:
    static constexpr const char* kTypeName = "Velmora.Firebase.AndroidFirebaseCrashlyticsService, Firebase";
    static constexpr const char* FirebaseCrashlyticsJavaClass = "com.quillon.sdk.firebase.FCrashlytics";

    ~AndroidFirebaseCrashlyticsService() override;

    using IFirebaseCrashlyticsService::SetCustomKey;
    void SetCustomKey(const std::string& key, const std::string& value) override;
    void SetCustomKey(const std::string& key, std::int32_t value) override;
    void SetCustomKey(const std::string& key, float value) override;
    void SetCustomKey(const std::string& key, bool value) override;
    void LogMessage(const std::string& message) override;
    void SetUserId(const std::string& identifier) override;
    void LogException(const std::exception& exception) override;
    void SetCrashlyticsCollectionEnabled(bool enabled) override;

protected:
    void OnInitialize() override;
    void OnDeinitialize() override;

private:
    template <class... Args>
    void CallStatic(const char* method, Args&&... args);

    std::shared_ptr<platform::android::JavaClass> crashlyticsClass_;
    AnalyticsConsentRule consentRule_;
};

}  // namespace velmora::remote
