#include <velmora/privacy/android_advertising_id_service.h>

#include <velmora/registry/core.h>
#include <velmora/foundation/thread_utility.h>
#include <velmora/logging/log.h>
#include <velmora/platform/android/java_class.h>

namespace velmora::privacy {

using foundation::ThreadUtility;
using logging::Log;
using platform::android::JavaClass;
using platform::android::JavaValue;
using registry::Core;

void AndroidAdvertisingIdService::FetchAdvertisingIdInfo() {
    Log::InfoFormat("{0}::FetchAdvertisingIdInfo", LogName());
    auto proxy = std::make_shared<AndroidAdvertisingIdNativeProxy>();
    // Stored before the call because the bridge holds listeners weakly; without this reference the
    // proxy could be gone before it answers.
    nativeProxies_.push_back(proxy);
    JavaClass bridge(NativeClassName);
    try {
        bridge.CallStatic<void>(NativeFetchMethod, proxy);
    } catch (...) {
        bridge.Dispose();
        // No answer is expected after a failed call, so the proxy is dropped here. The rethrown
        // exception lets the base class end the waiting callers.
        ReleaseNativeProxy(proxy.get());
        throw;
    }
    bridge.Dispose();
}

void AndroidAdvertisingIdService::ReleaseNativeProxy(const AndroidAdvertisingIdNativeProxy* proxy) {
    std::erase_if(nativeProxies_, [proxy](const auto& p) { return p.get() == proxy; });
}

AndroidAdvertisingIdNativeProxy::AndroidAdvertisingIdNativeProxy() : JavaProxy(NativeListenerInterfaceName) {
    On(CallbackName, [this](const std::vector<JavaValue>& args) {
        if (args.size() != 3)
            throw platform::android::JavaException("java.lang.IllegalArgumentException",
                                                   "AdvertisingIdInfoReceived takes 3 arguments");
        AdvertisingIdInfoReceived(args[0].As<bool>(), args[1].As<std::string>(), args[2].As<std::string>());
        return JavaValue();
    });
}

void AndroidAdvertisingIdNativeProxy::AdvertisingIdInfoReceived(bool isLimitAdTrackingEnabled, const std::string& id,
                                                                const std::string& errorMessage) {
    Log::InfoFormat("{0}::AdvertisingIdInfoReceived isLimitAdTrackingEnabled: {1} id: {2} errorMessage: {3}",
                    "AndroidAdvertisingIdNativeProxy", isLimitAdTrackingEnabled, id, errorMessage);
    AdvertisingIdInfo info;
    info.IsSupported = true;
    info.Id = id;
    info.ErrorMessage = errorMessage;
    // The flag means the user limits tracking, so true gives Denied and false gives Granted.
    info.ConsentStatus = isLimitAdTrackingEnabled ? ConsentStatus::Denied : ConsentStatus::Granted;
    // The info is copied because the arguments may be gone when this runs. The raw pointer is
    // enough: the service owns the proxy until the release below, and uses the pointer only to
    // find the entry by address.
    ThreadUtility::ExecuteOnMainThread([info, self = this] {
        auto service = Core::GetService<AndroidAdvertisingIdService>();
        if (!service) return;
        service->OnAdvertisingIdInfoReceived(info);
        service->ReleaseNativeProxy(self);  // may end this proxy; nothing of it is used afterwards
    });
}

}  // namespace velmora::privacy
