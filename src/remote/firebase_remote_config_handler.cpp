#include <velmora/remote/firebase_remote_config_handler.h>

#include <exception>

#include <velmora/foundation/exceptions.h>
#include <velmora/registry/core.h>
#include <velmora/registry/services_facade_config_node.h>
#include <velmora/foundation/thread_utility.h>
#include <velmora/logging/log.h>
#include <velmora/platform/engine/engine.h>
#include <velmora/remote/firebase_remote_config_config_node.h>
#include <velmora/remote/firebase_remote_config_wrapper.h>
#include <velmora/support/sdk_observer.h>
#include <velmora/remote/firebase_wrapper.h>
#include <velmora/config/config.h>
#include <velmora/config/config_tools.h>
#include <velmora/support/errors.h>

namespace velmora::remote {

using logging::Log;
using platform::engine::Engine;
using registry::Core;

namespace {

// Empties the main-thread queue each frame while the start-up waits.
class MainThreadQueuePump final : public platform::engine::Behaviour {
protected:
    void OnFrame() override { foundation::ThreadUtility::InvokeAwaitingCallbacks(); }
};

}  // namespace

FirebaseRemoteConfigHandler::FirebaseRemoteConfigHandler()
    : firebase_(FirebaseWrapper::Instance()), firebaseRemoteConfig_(FirebaseRemoteConfigWrapper::Instance()) {}

FirebaseRemoteConfigHandler::~FirebaseRemoteConfigHandler() { StopPump(); }

void FirebaseRemoteConfigHandler::Initialize(std::function<void()> configDownloadedCallback) {
    coreConfigPatchingCompletedCallback_ = std::move(configDownloadedCallback);
    std::shared_ptr<FirebaseRemoteConfigConfigNode> node;
    std::shared_ptr<registry::ServicesFacadeConfigNode> facade;
    if (auto config = Core::Config()) {
        node = config->GetDeserializedPropertyTree<FirebaseRemoteConfigConfigNode>(
            FirebaseRemoteConfigConfigNode::NodeKey);
        facade = config->GetDeserializedPropertyTree<registry::ServicesFacadeConfigNode>(
            registry::ServicesFacadeConfigNode::NodeKey);
    }
    coreDiffKey_ = node ? node->coreDiffKey : FirebaseRemoteConfigConfigNode::DefaultCoreDiffKey;
    const bool waitForRemoteConfig = facade && facade->waitForRemoteConfig;

    if (coreDiffKey_.empty()) {
        if (waitForRemoteConfig) {
            foundation::Exceptions::Throw(InvalidOperationException(EmptyKeyMessage));
            // Reported instead of thrown: the start-up must not wait for a
            // fetch that never starts.
        } else {
            Log::Warning(EmptyKeyMessage);
        }
        Complete();
        return;
    }

    if (waitForRemoteConfig) {
        Log::Info("Waiting for config.");
        StartPump();
        remoteConfigReady_ = firebaseRemoteConfig_->FirebaseRemoteConfigInitializedSuccessful() += [this] {
            FetchStep();
        };
        // A bridge that cannot be reached reports a failed load: the wait ends.
        loadingFailed_ = firebaseRemoteConfig_->RemoteConfigLoadingFailed() += [this] { OnLoadingFailed(); };
        try {
            firebase_->Initialize();
            if (firebaseRemoteConfig_->IsRemoteConfigInitialized())
                FetchStep();  // ready before we asked: the event will not come again
            else
                firebaseRemoteConfig_->Initialize();
        } catch (const std::exception& e) {
            // The start-up never waits on a bridge that failed to start.
            Log::ErrorFormat("Starting Firebase Remote Config failed: {0}", e.what());
            OnLoadingFailed();
        }
    } else if (Core::IsInitialized()) {
        FetchStep();
    } else {
        coreInitialized_ = Core::InitializationSucceeded() += [this] { FetchStep(); };
    }
}

void FirebaseRemoteConfigHandler::FetchStep() {
    coreInitialized_.Reset();
    remoteConfigReady_.Reset();
    loadingSucceeded_ = firebaseRemoteConfig_->RemoteConfigLoadingSucceeded() += [this](
                                                                                     const RemoteConfigTable& table) {
        OnLoadingSucceeded(table);
    };
    loadingFailed_ = firebaseRemoteConfig_->RemoteConfigLoadingFailed() += [this] { OnLoadingFailed(); };
    Log::Info("Fetching remote config.");
    firebaseRemoteConfig_->FetchRemoteConfig();
}

void FirebaseRemoteConfigHandler::OnLoadingSucceeded(const RemoteConfigTable& table) {
    // Unsubscribing comes first, so a fetch started by another caller, even from within the
    // callback, does not patch again.
    loadingSucceeded_.Reset();
    loadingFailed_.Reset();
    auto it = table.find(coreDiffKey_);
    if (it != table.end()) {
        if (ApplyPatchFromRemoteConfig(it->second))
            Log::Info("Core Config patched with remote diff from Firebase Remote Config.");
    } else {
        Log::Warning("Cannot apply remote diff from Firebase Remote Config. No Core Config diff with key: " +
                     coreDiffKey_);
    }
    // Reached with a patch, a refused diff or no diff at all, so the start-up goes on in each
    // case.
    Complete();
}

void FirebaseRemoteConfigHandler::OnLoadingFailed() {
    loadingSucceeded_.Reset();
    loadingFailed_.Reset();
    remoteConfigReady_.Reset();
    sdk_observation::Notify([](ISdkObserver& o) {
        o.OnBackendFailure(
            {BackendFailure::Request::RemoteTable, {BackendAnswer::Kind::Unavailable, 0, {}}, 1, 1, false, true});
    });
    Log::Error("Downloading Firebase Remote Config failed.");
    Complete();
}

bool FirebaseRemoteConfigHandler::ApplyPatchFromRemoteConfig(const std::string& diff) {
    // An empty value counts as success with nothing to apply.
    if (diff.empty()) return true;
    try {
        config::ConfigTools::ApplyPatch(diff, true);
        return true;
    } catch (const std::exception& e) {
        Log::ErrorFormat("Cannot apply remote diff from Firebase Remote Config: {0}", e.what());
        return false;
    }
}

void FirebaseRemoteConfigHandler::Complete() {
    // The pump goes before the callback, so the handler no longer empties the queue when the
    // start-up continues.
    StopPump();
    // The member is emptied before the call, so a second Complete finds nothing to run and the
    // callback may set a new one through Initialize.
    if (auto callback = std::exchange(coreConfigPatchingCompletedCallback_, nullptr)) callback();
}

// Ends a pending wait without running the callback given to Initialize; only the one passed here
// is called.
void FirebaseRemoteConfigHandler::Deinitialize(std::function<void()> callback) {
    coreInitialized_.Reset();
    remoteConfigReady_.Reset();
    loadingSucceeded_.Reset();
    loadingFailed_.Reset();
    StopPump();
    if (callback) callback();
}

void FirebaseRemoteConfigHandler::StartPump() {
    Engine* engine = Engine::Instance();
    if (!engine || pump_) return;
    pumpEngine_ = engine;
    pump_ = engine->CreateSceneObject(PumpObjectName);
    pump_->AddComponent<MainThreadQueuePump>();
    engine->KeepAcrossScenes(pump_);
    pumpDestroyed_ = engine->ObjectDestroyed += [this](platform::engine::SceneObject& object) {
        if (&object == pump_) pump_ = nullptr;
    };
}

void FirebaseRemoteConfigHandler::StopPump() {
    // Dropped first, so the Destroy below does not call back into this handler.
    pumpDestroyed_.Reset();
    // The stored engine is used only while it is still the current instance; after a change both
    // pointers are just forgotten.
    if (pump_ && Engine::Instance() == pumpEngine_) pumpEngine_->Destroy(pump_);
    pump_ = nullptr;
    pumpEngine_ = nullptr;
}

}  // namespace velmora::remote
