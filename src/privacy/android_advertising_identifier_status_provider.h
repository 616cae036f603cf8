#pragma once
// layer-private: only this layer's sources include it; not installed.
// The advertising identifier status from the Android bridge
// "com.velmora.advertisements.NativeAdvertisements": "getInstance", then the
// listener registration and "determineAdvertisingInfo" on the instance.
#include <memory>
#include <string>

#include <velmora/platform/android/java_proxy.h>
#include <velmora/privacy/advertising_identifier_status_provider.h>

namespace velmora::privacy {

class AndroidAdvertisingIdentifierStatusProvider
    : public AdvertisingIdentifierStatusProvider,
      public std::enable_shared_from_this<AndroidAdvertisingIdentifierStatusProvider> {
public:
    static constexpr const char* kTypeName =
        "Velmora.Advertisements.AndroidAdvertisingIdentifierStatusProvider, Advertisements";
    static constexpr const char* AdvertisementsJavaClass = "com.velmora.advertisements.NativeAdvertisements";
    static constexpr const char* GetInstanceMethod = "getInstance";
    static constexpr const char* SetListenerMethod = "setAdvertisingIdentifierStatusListener";
    static constexpr const char* DetermineMethod = "determineAdvertisingInfo";

protected:
    void RequestAdvertisingIdentifierStatus() override;

private:
    // The listener registered last; the bridge holds it weakly.
    std::shared_ptr<platform::android::JavaProxy> nativeProxy_;
};

// The listener handed to the bridge: one callback,
// onAdvertisingIdentifierStatusReceived(String adId, String errorMessage, boolean isLimitTrackingEnabled).
// Any thread; the provider is reached on the main thread, and not at all once
// it is gone.
class AndroidAdvertisementsNativeProxy : public platform::android::JavaProxy {
public:
    static constexpr const char* NativeListenerInterfaceName =
        "com.velmora.advertisements.listener.AdvertisingIdentifierStatusListener";
    static constexpr const char* CallbackName = "onAdvertisingIdentifierStatusReceived";

    explicit AndroidAdvertisementsNativeProxy(std::weak_ptr<AdvertisingIdentifierStatusProvider> provider);
    void onAdvertisingIdentifierStatusReceived(const std::string& adId, const std::string& errorMessage,
                                               bool isLimitTrackingEnabled);

private:
    std::weak_ptr<AdvertisingIdentifierStatusProvider> instanceAdvertisingIdentifierStatusProvider_;
};

}  // namespace velmora::privacy
