/*
 * Relays engine callbacks to the service's events through raw pointers, each tested first because
 * Detach sets them to null.
 */
#include <velmora/registry/engine_host_behaviour.h>

#include <velmora/foundation/thread_utility.h>

namespace velmora::registry {

void EngineHostBehaviour::OnFrame() {
    if (events_.frameUpdated) events_.frameUpdated->Raise();
    // Runs after the listeners, so work they queue for the main thread can run in the same frame.
    // It does not depend on the events and continues after Detach.
    foundation::ThreadUtility::InvokeAwaitingCallbacks();
}

void EngineHostBehaviour::OnLateFrame() {
    if (events_.lateFrameUpdated) events_.lateFrameUpdated->Raise();
}

void EngineHostBehaviour::OnPause(bool paused) {
    if (events_.applicationPause) events_.applicationPause->Raise(paused);
}

void EngineHostBehaviour::OnFocus(bool focused) {
    if (events_.applicationFocus) events_.applicationFocus->Raise(focused);
}

void EngineHostBehaviour::OnQuit() {
    if (events_.applicationQuit) events_.applicationQuit->Raise();
}

void EngineHostBehaviour::OnDisabled() {
    if (events_.disable) events_.disable->Raise();
}

}  // namespace velmora::registry
