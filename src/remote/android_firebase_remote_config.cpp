/*
 * Drives the Java bridge object and turns its listener callbacks into main-thread events.
 * Initialize takes the bridge, registers a proxy and starts the Java side, but the object counts
 * as initialized only when the InitializeSucceeded callback arrives. FetchRemoteConfig likewise
 * only starts a fetch; its outcome comes through OnFetchSucceeded, which copies the entries, or
 * OnFetchFailed. The callbacks compare the calling proxy with proxy_, so answers meant for a
 * replaced or dropped listener are ignored.
 */
#include <velmora/remote/android_firebase_remote_config.h>

#include <string>

#include <velmora/foundation/thread_utility.h>
#include <velmora/logging/log.h>
#include <velmora/platform/android/java_class.h>
#include <velmora/support/main_thread.h>

namespace velmora::remote {

using foundation::ThreadUtility;
using logging::Log;
using platform::android::JavaClass;
using platform::android::JavaMember;
using platform::android::JavaObject;
using platform::android::JavaValue;

AndroidFirebaseRemoteConfigNativeProxy::AndroidFirebaseRemoteConfigNativeProxy(
    std::weak_ptr<AndroidFirebaseRemoteConfig> handler)
    : JavaProxy(AndroidFirebaseRemoteConfig::ListenerInterface), handler_(std::move(handler)) {
    using Callback = void (AndroidFirebaseRemoteConfig::*)(const AndroidFirebaseRemoteConfigNativeProxy*);
    // Builds one Java callback per handler method. The posted work carries its own weak reference
    // to the handler, so it does nothing once the handler is gone. The proxy's address travels
    // along purely for comparison and is not dereferenced there.
    auto forward = [this](Callback callback) {
        return [this, callback](const std::vector<JavaValue>&) {
            // The Java side keeps this proxy alive while it calls it.
            ThreadUtility::ExecuteOnMainThread([handler = handler_, from = this, callback] {
                if (auto h = handler.lock()) ((*h).*callback)(from);
            });
            return JavaValue();
        };
    };
    On("InitializeSucceeded", forward(&AndroidFirebaseRemoteConfig::OnInitializeSucceeded));
    On("FetchSucceeded", forward(&AndroidFirebaseRemoteConfig::OnFetchSucceeded));
    On("FetchFailed", forward(&AndroidFirebaseRemoteConfig::OnFetchFailed));
}

AndroidFirebaseRemoteConfig::~AndroidFirebaseRemoteConfig() { bridge_.Dispose(); }

void AndroidFirebaseRemoteConfig::LogStep(const char* step) { Log::InfoFormat("{0} {1}.", kClassName, step); }

void AndroidFirebaseRemoteConfig::Initialize() {
    // The flag is set by the success callback, not here. A second call before that answer
    // therefore takes a new bridge and proxy, and callbacks from the earlier proxy no longer
    // match.
    if (isInitialized_) return;
    try {
        JavaClass javaClass(FirebaseRemoteConfigJavaClass);
        JavaObject bridge = javaClass.CallStatic<JavaObject>(
            JavaMember("getInstance").Returning(FirebaseRemoteConfigJavaClass));
        javaClass.Dispose();
        // The object has to be owned by a shared_ptr. Otherwise this weak reference is empty, and
        // neither the callbacks nor RaiseFailed reach it.
        auto proxy = std::make_shared<AndroidFirebaseRemoteConfigNativeProxy>(weak_from_this());
        bridge.Call(SetListenerMethod, proxy);
        bridge.Call("initialize", MinimumFetchInterval);
        // The new bridge and proxy replace the old ones only after the Java calls have passed, so
        // an exception leaves the previous pair in place.
        bridge_.Dispose();
        bridge_ = std::move(bridge);
        proxy_ = std::move(proxy);
    } catch (const std::exception& e) {
        Log::ErrorFormat("{0} {1} failed: {2}", kClassName, "Initialize", e.what());
        RaiseFailed();
    }
}

void AndroidFirebaseRemoteConfig::Deinitialize() {
    isRemoteConfigInitialized_ = false;
    isInitialized_ = false;
    bridge_.Dispose();
    bridge_ = JavaObject();
    // With proxy_ null, a callback that is still queued fails the comparison in its handler. The
    // last fetched table is not cleared.
    proxy_.reset();
}

void AndroidFirebaseRemoteConfig::FetchRemoteConfig() {
    LogStep("FetchRemoteConfig");
    // Tests for the bridge rather than isInitialized_, so a fetch can be requested once Initialize
    // has run through, even before its success callback.
    if (!bridge_) {
        Log::ErrorFormat("{0} {1}: not initialized, nothing to fetch from.", kClassName, "FetchRemoteConfig");
        RaiseFailed();
        return;
    }
    try {
        bridge_.Call("fetch");
    } catch (const std::exception& e) {
        Log::ErrorFormat("{0} {1} failed: {2}", kClassName, "FetchRemoteConfig", e.what());
        RaiseFailed();
    }
}

// The failure outcome of a call that never reached the Android side: raised
// from the main-thread queue, so callers always see the outcome after the call.
void AndroidFirebaseRemoteConfig::RaiseFailed() {
    // The weak reference lets the object be destroyed before the queue runs; the event is then
    // skipped.
    main_thread::Queue().Post([weak = weak_from_this()] {
        if (auto self = weak.lock()) {
            LogStep("OnFirebaseRemoteConfigFetchFailed");
            self->loadingFailed_.Raise();
        }
    });
}

void AndroidFirebaseRemoteConfig::OnInitializeSucceeded(const AndroidFirebaseRemoteConfigNativeProxy* from) {
    if (from != proxy_.get()) return;
    // Both flags are set before the event, so subscribers that query them already see the
    // initialized state.
    isRemoteConfigInitialized_ = true;
    isInitialized_ = true;
    LogStep("OnFirebaseRemoteConfigInitializedSuccessful");
    if (initializedSuccessful_.HasSubscribers()) initializedSuccessful_.Raise();
}

void AndroidFirebaseRemoteConfig::OnFetchSucceeded(const AndroidFirebaseRemoteConfigNativeProxy* from) {
    if (from != proxy_.get()) return;
    LogStep("OnFetchSucceeded");
    LogStep("GetRemoteConfigData");
    RemoteConfigTable fresh;
    if (!CopyEntries(fresh)) {
        LogStep("OnFirebaseRemoteConfigFetchFailed");
        loadingFailed_.Raise();
        return;
    }
    // Replaced before the event, so RemoteConfig() and the event's argument are the same table. A
    // fetch with zero entries also raises success, although IsRemoteConfigLoaded() then returns
    // false.
    remoteConfig_ = std::move(fresh);
    LogStep("OnFirebaseRemoteConfigFetchedSuccessful");
    loadingSucceeded_.Raise(remoteConfig_);
}

bool AndroidFirebaseRemoteConfig::CopyEntries(RemoteConfigTable& into) {
    // Declared outside the try so both the failure and the success path can dispose of it.
    JavaObject list;
    try {
        list = bridge_.Call<JavaObject>(JavaMember("getConfigEntries").Returning("java.util.List"));
        const std::int32_t count = list.Call<std::int32_t>("size");
        for (std::int32_t i = 0; i < count; ++i) {
            JavaObject entry = list.Call<JavaObject>(JavaMember("get").Returning("java.lang.Object"), i);
            std::string key = entry.Get<std::string>("key");
            std::string value = entry.Get<std::string>("value");
            // Released on each pass, so a list of 500 entries does not hold 500 Java handles open
            // until the end.
            entry.Dispose();
            into.insert_or_assign(std::move(key), std::move(value));
        }
    } catch (const std::exception& e) {
        list.Dispose();
        Log::ErrorFormat("{0} {1} failed, the previous remote config is kept: {2}", kClassName, "GetRemoteConfigData",
                         e.what());
        return false;
    }
    list.Dispose();
    return true;
}

void AndroidFirebaseRemoteConfig::OnFetchFailed(const AndroidFirebaseRemoteConfigNativeProxy* from) {
    if (from != proxy_.get()) return;
    LogStep("OnFetchFailed");
    // The table is left untouched, so values from an earlier fetch remain readable.
    LogStep("OnFirebaseRemoteConfigFetchFailed");
    loadingFailed_.Raise();
}

}  // namespace velmora::remote
