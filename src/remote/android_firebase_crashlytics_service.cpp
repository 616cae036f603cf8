/*
 * Each reporting method is a thin call through CallStatic, which opens the Java class on demand
 * and logs exceptions instead of passing them on. OnInitialize opens the class early and starts
 * the consent rule, whose switch is SetCrashlyticsCollectionEnabled and so takes the same path.
 * OnDeinitialize undoes this in reverse order.
 */
#include <velmora/remote/android_firebase_crashlytics_service.h>

#include <velmora/logging/log.h>
#include <velmora/support/errors.h>

namespace velmora::remote {

using logging::Log;
using platform::android::JavaClass;

AndroidFirebaseCrashlyticsService::~AndroidFirebaseCrashlyticsService() {
    if (crashlyticsClass_) crashlyticsClass_->Dispose();
}

template <class... Args>
void AndroidFirebaseCrashlyticsService::CallStatic(const char* method, Args&&... args) {
    try {
        // Makes the calls independent of OnInitialize: a handle that is absent or released is
        // opened again here.
        if (!crashlyticsClass_ || crashlyticsClass_->IsReleased())
            crashlyticsClass_ = std::make_shared<JavaClass>(FirebaseCrashlyticsJavaClass);
        crashlyticsClass_->CallStatic(method, std::forward<Args>(args)...);
    } catch (const std::exception& e) {
        Log::ErrorFormat("AndroidFirebaseCrashlyticsService :: {0} failed: {1}", method, e.what());
    }
}

void AndroidFirebaseCrashlyticsService::OnInitialize() {
    try {
        crashlyticsClass_ = std::make_shared<JavaClass>(FirebaseCrashlyticsJavaClass);
    } catch (const std::exception& e) {
        // Only logged, and the rule below still starts, because CallStatic tries to open the class
        // again on each call while there is no handle.
        Log::ErrorFormat("AndroidFirebaseCrashlyticsService :: Initialize failed: {0}", e.what());
    }
    consentRule_.Start([this](bool collect) { SetCrashlyticsCollectionEnabled(collect); });
}

void AndroidFirebaseCrashlyticsService::OnDeinitialize() {
    // The rule stops first, so no consent change can reopen the class once its handle is released.
    consentRule_.Stop();
    if (crashlyticsClass_) crashlyticsClass_->Dispose();
    crashlyticsClass_.reset();
}

void AndroidFirebaseCrashlyticsService::SetCustomKey(const std::string& key, const std::string& value) {
    CallStatic("setCustomKey", key, value);
}
void AndroidFirebaseCrashlyticsService::SetCustomKey(const std::string& key, std::int32_t value) {
    CallStatic("setCustomKey", key, value);
}
void AndroidFirebaseCrashlyticsService::SetCustomKey(const std::string& key, float value) {
    CallStatic("setCustomKey", key, value);
}
void AndroidFirebaseCrashlyticsService::SetCustomKey(const std::string& key, bool value) {
    CallStatic("setCustomKey", key, value);
}
void AndroidFirebaseCrashlyticsService::LogMessage(const std::string& message) { CallStatic("logMessage", message); }
void AndroidFirebaseCrashlyticsService::SetUserId(const std::string& identifier) {
    CallStatic("setUserId", identifier);
}
void AndroidFirebaseCrashlyticsService::LogException(const std::exception& exception) {
    // A C++ exception object cannot cross to Java, so only its text description is passed.
    CallStatic("logException", DescribeException(exception));
}
void AndroidFirebaseCrashlyticsService::SetCrashlyticsCollectionEnabled(bool enabled) {
    CallStatic("setCrashlyticsCollectionEnabled", enabled);
}

}  // namespace velmora::remote
