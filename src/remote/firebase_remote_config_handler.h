#pragma once
// The registry start-up's remote-configuration step: fetches the remote
// table once and applies its core configuration diff (the value under
// "core_firebaseRemoteConfig/coreDiffKey", "CORE_CONFIG_DIFF" by default) as
// a permanent patch, then calls the start-up's callback.
//
// With "servicesFacade/waitForRemoteConfig" the start-up waits for it: the
// handler initializes the vendor core and remote config itself and fetches on
// the ready event. That happens before the engine host service exists, so
// while it waits the handler empties the main-thread queue once per frame
// itself (through a small scene object that goes when the wait ends).
// Otherwise it fetches once the registry's start-up has succeeded.
//
// It reacts to exactly one fetch outcome: later fetches of other callers do
// not patch again. A failed fetch or an unreadable diff is logged and the
// start-up still completes. Main thread.
#include <functional>
#include <memory>
#include <string>

#include <velmora/registry/remote_config_handler.h>
#include <velmora/remote/firebase.h>
#include <velmora/remote/firebase_remote_config.h>
#include <velmora/support/event.h>

namespace velmora::platform::engine {
class Engine;
class SceneObject;
}

namespace velmora::remote {

class FirebaseRemoteConfigHandler final : public registry::IRemoteConfigHandler {
public:
    static constexpr const char* kTypeName = "Velmora.Firebase.FirebaseRemoteConfigHandler, Firebase";
    static constexpr const char* EmptyKeyMessage =
        "Core remote config key is empty in Firebase Remote Config Config Node. Cannot download remote diff.";
    static constexpr const char* PumpObjectName = "FirebaseRemoteConfigHandler (main-thread queue)";

    // Obtains the vendor core and the remote-config implementation; raises
    // their lookup errors.
    FirebaseRemoteConfigHandler();
    ~FirebaseRemoteConfigHandler() override;

    bool IsAwaitable() const override { return true; }
    void Initialize(std::function<void()> configDownloadedCallback) override;
    void Deinitialize(std::function<void()> callback) override;

    // Applies a non-empty diff as a permanent patch; an empty one is ignored.
    // False (with an error line carrying the reader's message) when the diff
    // is not a JSON document; nothing is stored then.
    bool ApplyPatchFromRemoteConfig(const std::string& diff);

    // True while the handler empties the main-thread queue itself.
    bool IsPumpingMainThreadQueue() const { return pump_ != nullptr; }

private:
    void FetchStep();
    void OnLoadingSucceeded(const RemoteConfigTable& table);
    void OnLoadingFailed();
    void Complete();
    void StartPump();
    void StopPump();

    std::string coreDiffKey_;
    std::function<void()> coreConfigPatchingCompletedCallback_;
    std::shared_ptr<IFirebase> firebase_;
    std::shared_ptr<IFirebaseRemoteConfig> firebaseRemoteConfig_;

    ScopedSubscription coreInitialized_;
    ScopedSubscription remoteConfigReady_;
    ScopedSubscription loadingSucceeded_;
    ScopedSubscription loadingFailed_;

    platform::engine::Engine* pumpEngine_ = nullptr;
    platform::engine::SceneObject* pump_ = nullptr;
    ScopedSubscription pumpDestroyed_;
};

}  // namespace velmora::remote
