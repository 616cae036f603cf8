#include <velmora/registry/engine_host_behaviour.h>

#include <velmora/foundation/thread_utility.h>

namespace velmora::registry {

void EngineHostBehaviour::Update() {
    if (events_.frameUpdated) events_.frameUpdated->Raise();
    foundation::ThreadUtility::InvokeAwaitingCallbacks();
}

void EngineHostBehaviour::LateUpdate() {
    if (events_.lateFrameUpdated) events_.lateFrameUpdated->Raise();
}

void EngineHostBehaviour::OnApplicationPause(bool paused) {
    if (events_.applicationPause) events_.applicationPause->Raise(paused);
}

void EngineHostBehaviour::OnApplicationFocus(bool focused) {
    if (events_.applicationFocus) events_.applicationFocus->Raise(focused);
}

void EngineHostBehaviour::OnApplicationQuit() {
    if (events_.applicationQuit) events_.applicationQuit->Raise();
}

void EngineHostBehaviour::OnDisable() {
    if (events_.disable) events_.disable->Raise();
}

}  // namespace velmora::registry
