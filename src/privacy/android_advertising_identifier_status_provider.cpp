#include <velmora/privacy/android_advertising_identifier_status_provider.h>

#include <velmora/foundation/thread_utility.h>
#include <velmora/logging/log.h>
#include <velmora/platform/android/java_class.h>

namespace velmora::privacy {

using foundation::ThreadUtility;
using logging::Log;
using platform::android::JavaClass;
using platform::android::JavaException;
using platform::android::JavaObject;
using platform::android::JavaValue;

void AndroidAdvertisingIdentifierStatusProvider::RequestAdvertisingIdentifierStatus() {
    JavaClass bridge(AdvertisementsJavaClass);
    JavaObject instance;
    try {
        // Returning names the Java return type, which is the class itself, for the method lookup.
        instance = bridge.CallStatic<JavaObject>(
            platform::android::JavaMember(GetInstanceMethod).Returning(AdvertisementsJavaClass));
        // Turned into an exception so that a missing instance ends the waiting callers with an
        // error text, like any other failed call.
        if (!instance) throw JavaException("java.lang.NullPointerException", "getInstance returned null");
        // Needs a provider already owned by a shared_ptr; otherwise this throws and the request
        // fails.
        std::weak_ptr<AdvertisingIdentifierStatusProvider> self = shared_from_this();
        auto proxy = std::make_shared<AndroidAdvertisementsNativeProxy>(self);
        instance.Call<void>(SetListenerMethod, proxy);
        // The listener is registered and kept before the lookup starts, so an answer arriving at
        // once finds it in place. A later request replaces the proxy held here.
        nativeProxy_ = proxy;
        instance.Call<void>(DetermineMethod);
    } catch (...) {
        // Both handles are released on this path as well, and the exception goes on to the base
        // class, which reports it to the callers.
        instance.Dispose();
        bridge.Dispose();
        throw;
    }
    instance.Dispose();
    bridge.Dispose();
}

AndroidAdvertisementsNativeProxy::AndroidAdvertisementsNativeProxy(
    std::weak_ptr<AdvertisingIdentifierStatusProvider> provider)
    : JavaProxy(NativeListenerInterfaceName), instanceAdvertisingIdentifierStatusProvider_(std::move(provider)) {
    On(CallbackName, [this](const std::vector<JavaValue>& args) {
        if (args.size() != 3)
            throw JavaException("java.lang.IllegalArgumentException",
                                "onAdvertisingIdentifierStatusReceived takes 3 arguments");
        onAdvertisingIdentifierStatusReceived(args[0].As<std::string>(), args[1].As<std::string>(), args[2].As<bool>());
        return JavaValue();
    });
}

void AndroidAdvertisementsNativeProxy::onAdvertisingIdentifierStatusReceived(const std::string& adId,
                                                                             const std::string& errorMessage,
                                                                             bool isLimitTrackingEnabled) {
    Log::InfoFormat(
        "{0}::onAdvertisingIdentifierStatusReceived adId: {1} errorMessage: {2} isLimitTrackingEnabled: {3}",
        "AndroidAdvertisementsNativeProxy", adId, errorMessage, isLimitTrackingEnabled);
    // The limit-tracking flag does not enter the status.
    auto status = std::make_shared<AdvertisingIdentifierStatus>(adId, errorMessage, true);
    ThreadUtility::ExecuteOnMainThread([provider = instanceAdvertisingIdentifierStatusProvider_, status] {
        if (auto p = provider.lock()) p->OnAdvertisingIdentifierStatusReceived(status);
    });
}

}  // namespace velmora::privacy
