#pragma once
// Remote configuration through the Android bridge class
// "com.velmora.firebase.remoteconfig.FirebaseRemoteConfigWrapper".
//
// Calls, in order: getInstance (static), setListener(proxy),
// initialize(3600L), then per fetch "fetch" and, after a successful one,
// getConfigEntries / size / get(i) / the fields "key" and "value".
//
// The Android side calls the listener on its own thread; every callback is
// handled on the main thread (posted when it arrives elsewhere). A fetch
// result is copied into a new table that replaces the old one only when the
// copy is complete: a failing call keeps the old table, is logged and raises
// RemoteConfigLoadingFailed. Of two entries with one key the last wins.
// Callbacks that arrive after Deinitialize are dropped.
#include <cstdint>
#include <memory>

#include <velmora/platform/android/java_object.h>
#include <velmora/platform/android/java_proxy.h>
#include <velmora/remote/firebase_remote_config.h>

namespace velmora::remote {

class AndroidFirebaseRemoteConfigNativeProxy;

class AndroidFirebaseRemoteConfig final : public IFirebaseRemoteConfig,
                                          public std::enable_shared_from_this<AndroidFirebaseRemoteConfig> {
public:
    static constexpr const char* kTypeName = "Velmora.Firebase.AndroidFirebaseRemoteConfig, Firebase";
    static constexpr const char* kClassName = "AndroidFirebaseRemoteConfig";
    static constexpr const char* FirebaseRemoteConfigJavaClass =
        "com.velmora.firebase.remoteconfig.FirebaseRemoteConfigWrapper";
    static constexpr const char* ListenerInterface = "com.velmora.firebase.remoteconfig.FirebaseRemoteConfigListener";
    static constexpr const char* SetListenerMethod = "setListener";
    static constexpr std::int64_t MinimumFetchInterval = 3600;

    AndroidFirebaseRemoteConfig() = default;
    ~AndroidFirebaseRemoteConfig() override;

    Event<>& FirebaseRemoteConfigInitializedSuccessful() override { return initializedSuccessful_; }
    Event<const RemoteConfigTable&>& RemoteConfigLoadingSucceeded() override { return loadingSucceeded_; }
    Event<>& RemoteConfigLoadingFailed() override { return loadingFailed_; }
    bool IsRemoteConfigInitialized() const override { return isRemoteConfigInitialized_; }
    bool IsRemoteConfigLoaded() const override { return !remoteConfig_.empty(); }
    bool IsInitialized() const override { return isInitialized_; }
    const RemoteConfigTable& RemoteConfig() const override { return remoteConfig_; }

    void FetchRemoteConfig() override;
    void Initialize() override;
    void Deinitialize() override;

    // The proxy's callbacks, on the main thread.
    void OnInitializeSucceeded(const AndroidFirebaseRemoteConfigNativeProxy* from);
    void OnFetchSucceeded(const AndroidFirebaseRemoteConfigNativeProxy* from);
    void OnFetchFailed(const AndroidFirebaseRemoteConfigNativeProxy* from);

private:
    static void LogStep(const char* step);
    bool CopyEntries(RemoteConfigTable& into);
    void RaiseFailed();

    platform::android::JavaObject bridge_;
    std::shared_ptr<AndroidFirebaseRemoteConfigNativeProxy> proxy_;
    Event<> initializedSuccessful_;
    Event<const RemoteConfigTable&> loadingSucceeded_;
    Event<> loadingFailed_;
    bool isRemoteConfigInitialized_ = false;
    bool isInitialized_ = false;
    RemoteConfigTable remoteConfig_;
};

// The listener handed to the Android side. Invoke runs on the Java side's
// thread and only posts to the main thread; the handler is held weakly.
class AndroidFirebaseRemoteConfigNativeProxy final : public platform::android::JavaProxy {
public:
    explicit AndroidFirebaseRemoteConfigNativeProxy(std::weak_ptr<AndroidFirebaseRemoteConfig> handler);
    const std::weak_ptr<AndroidFirebaseRemoteConfig>& Handler() const { return handler_; }

private:
    std::weak_ptr<AndroidFirebaseRemoteConfig> handler_;
};

}  // namespace velmora::remote
