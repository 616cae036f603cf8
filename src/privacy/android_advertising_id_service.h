#pragma once
// The advertising identifier from the Android bridge
// "com.velmora.gaid.GoogleAdvertisingId". The bridge answers through a
// listener proxy, on whatever thread it likes; the answer is moved to the
// main thread before the service sees it.
#include <memory>
#include <string>

#include <velmora/platform/android/java_proxy.h>
#include <velmora/privacy/advertising_id_service.h>

namespace velmora::privacy {

class AndroidAdvertisingIdNativeProxy;

// The bridge holds its listeners weakly: the service keeps each fetch's
// proxy until that proxy's answer was handled (or the service goes).
class AndroidAdvertisingIdService : public AdvertisingIdService {
public:
    static constexpr const char* kTypeName = "Velmora.AdvertisingId.AndroidAdvertisingIdService, AdvertisingId";
    static constexpr const char* NativeClassName = "com.velmora.gaid.GoogleAdvertisingId";
    static constexpr const char* NativeFetchMethod = "fetchAdvertisingIdInfo";

    // Main thread: forgets the proxy whose answer arrived.
    void ReleaseNativeProxy(const AndroidAdvertisingIdNativeProxy* proxy);
    std::size_t NativeProxyCount() const { return nativeProxies_.size(); }

protected:
    void FetchAdvertisingIdInfo() override;
    const char* LogName() const override { return "AndroidAdvertisingIdService"; }

private:
    std::vector<std::shared_ptr<AndroidAdvertisingIdNativeProxy>> nativeProxies_;
};

// The listener handed to the bridge: one callback,
// AdvertisingIdInfoReceived(boolean isLimitAdTrackingEnabled, String id, String errorMessage).
// Any thread; the service is looked up on the main thread.
class AndroidAdvertisingIdNativeProxy : public platform::android::JavaProxy {
public:
    static constexpr const char* NativeListenerInterfaceName = "com.velmora.gaid.listener.AdvertisingIdListener";
    static constexpr const char* CallbackName = "AdvertisingIdInfoReceived";

    AndroidAdvertisingIdNativeProxy();
    void AdvertisingIdInfoReceived(bool isLimitAdTrackingEnabled, const std::string& id,
                                   const std::string& errorMessage);
};

}  // namespace velmora::privacy
