/*
 * Gives code without a scene object access to frame events, routines and delayed calls by way of a
 * host component created in OnInitialize. Calls that start work go through Behaviour() and return
 * an empty handle when there is no host. Routines with callbacks and delayed calls are tracked in
 * shared maps, which their coroutines reference weakly because they may outlive the service.
 */
#include <velmora/registry/engine_host_service.h>

#include <velmora/foundation/thread_utility.h>
#include <velmora/platform/engine/engine.h>
#include <velmora/registry/engine_host_behaviour.h>
#include <velmora/support/errors.h>

namespace velmora::registry {

using platform::engine::Engine;
using platform::engine::RoutineHandle;

namespace {

// Parameters are taken by value so that they live in the coroutine frame across the wait. A
// routine stopped during the wait is not resumed, so its callback does not run.
Routine RunThenCall(Routine inner, std::function<void()> callback) {
    co_await std::move(inner);
    if (callback) callback();
}

Routine WaitThenCall(bool realtime, double seconds, std::function<void()> callback) {
    if (realtime)
        co_await WaitForSecondsRealtime(seconds);
    else
        co_await WaitForSeconds(seconds);
    callback();
}

}  // namespace

EngineHostService::EngineHostService() { foundation::ThreadUtility::InvokeAwaitingCallbacks(); }

EngineHostService::~EngineHostService() {
    // The component holds raw pointers to this object's events and may live longer, so they are
    // cleared before the events are destroyed.
    if (auto* b = Behaviour()) b->Detach();
}

EngineHostBehaviour* EngineHostService::Behaviour() const {
    auto c = behaviour_.lock();
    // A component can be destroyed in the engine while its memory is still referenced, so both
    // conditions are tested. The returned pointer is for immediate use, not for keeping.
    if (!c || c->IsDestroyed()) return nullptr;
    return static_cast<EngineHostBehaviour*>(c.get());
}

void EngineHostService::OnInitialize() {
    Engine* engine = Engine::Instance();
    if (!engine) throw InvalidOperationException("EngineHostService :: Initialize needs a running engine.");
    auto* host = engine->CreateSceneObject(HostObjectName);
    // Without this a scene change could remove the host, and with it the frame events and waiting
    // routines.
    engine->KeepAcrossScenes(host);
    auto* behaviour = host->AddComponent<EngineHostBehaviour>(EngineHostBehaviour::Events{
        &frameUpdated_, &lateFrameUpdated_, &applicationPause_, &applicationFocus_, &applicationQuit_, &disable_});
    behaviour_ = behaviour->WeakSelf();
}

void EngineHostService::OnDeinitialize() {
    auto* b = Behaviour();
    // Routines stop before the maps are cleared, so none of them is left waiting without an entry
    // through which it could be cancelled.
    if (b) b->StopAllRoutines();
    maps_->callbackRoutinesMap.clear();
    maps_->invokeAfterCallbackMap.clear();
    if (b) {
        // Detached before destruction, so a disable call caused by destroying the object does not
        // reach the service's listeners.
        b->Detach();
        b->GetEngine().Destroy(&b->GetSceneObject());
    }
    behaviour_.reset();
}

RoutineHandle EngineHostService::StartRoutine(Routine routine) {
    auto* b = Behaviour();
    return b ? b->StartRoutine(std::move(routine)) : 0;
}

RoutineHandle EngineHostService::StartRoutine(Routine routine, std::function<void()> callback) {
    auto* b = Behaviour();
    if (!b) return 0;
    // The wrapper forgets itself when it ends; its first step runs now, so a
    // routine that ends at once is never remembered.
    auto handle = std::make_shared<RoutineHandle>(0);
    std::weak_ptr<Maps> maps = maps_;
    auto wrapped = [maps, handle, callback = std::move(callback)] {
        // The handle is still 0 if the routine ends inside StartRoutine, so there is nothing to
        // erase. The running test below then fails too, and no stale entry is stored.
        if (auto m = maps.lock(); m && *handle) m->callbackRoutinesMap.erase(*handle);
        if (callback) callback();
    };
    const RoutineHandle h = b->StartRoutine(RunThenCall(std::move(routine), std::move(wrapped)));
    if (h && b->GetEngine().IsRoutineRunning(h)) {
        *handle = h;
        maps_->callbackRoutinesMap[h] = h;
    }
    return h;
}

void EngineHostService::StopRoutine(RoutineHandle handle) {
    if (!handle) return;
    RoutineHandle target = handle;
    // Handles from the overload without a callback are not in the map and are passed on unchanged.
    if (auto it = maps_->callbackRoutinesMap.find(handle); it != maps_->callbackRoutinesMap.end()) {
        target = it->second;
        maps_->callbackRoutinesMap.erase(it);
    }
    if (auto* b = Behaviour()) b->StopRoutine(target);
}

InvokeAfterHandle EngineHostService::StartInvoke(bool realtime, double seconds, std::function<void()> callback) {
    auto* b = Behaviour();
    if (!b || !callback) return {};
    // Incremented before use, so the first id is 1 and 0 remains the empty handle. The id is
    // needed before the routine exists because the closure captures it.
    const std::uint64_t id = ++maps_->nextInvokeId;
    std::weak_ptr<Maps> maps = maps_;
    auto fire = [maps, id, callback = std::move(callback)] {
        // Erased before the callback runs, so a cancel from inside it finds nothing and the
        // pending count no longer includes this call.
        if (auto m = maps.lock()) m->invokeAfterCallbackMap.erase(id);
        callback();
    };
    const RoutineHandle h = b->StartRoutine(WaitThenCall(realtime, seconds, std::move(fire)));
    if (!h) return {};
    // A wait that ended in its first step has already run its callback; recording it now would
    // leave an entry that nothing removes until teardown.
    if (b->GetEngine().IsRoutineRunning(h)) maps_->invokeAfterCallbackMap[id] = h;
    return InvokeAfterHandle{id};
}

InvokeAfterHandle EngineHostService::InvokeAfterRealtime(double seconds, std::function<void()> callback) {
    return StartInvoke(true, seconds, std::move(callback));
}

InvokeAfterHandle EngineHostService::InvokeAfter(double seconds, std::function<void()> callback) {
    return StartInvoke(false, seconds, std::move(callback));
}

void EngineHostService::CancelInvokeAfter(InvokeAfterHandle handle) {
    auto it = maps_->invokeAfterCallbackMap.find(handle.id);
    if (it == maps_->invokeAfterCallbackMap.end()) return;
    // Copied first because erasing invalidates the iterator.
    const RoutineHandle h = it->second;
    maps_->invokeAfterCallbackMap.erase(it);
    if (auto* b = Behaviour()) b->StopRoutine(h);
}

}  // namespace velmora::registry
