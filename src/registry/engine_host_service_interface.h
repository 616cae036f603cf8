#pragma once
// The interface of EngineHostService (engine_host_service.h holds the implementation).
#include <velmora/platform/engine/scene_object.h>
#include <velmora/registry/core_service.h>
#include <velmora/support/event.h>

namespace velmora::registry {

class EngineHostBehaviour;

// Identifies one InvokeAfter / InvokeAfterRealtime call for CancelInvokeAfter
// (callbacks cannot be compared). A default handle is none.
struct InvokeAfterHandle {
    std::uint64_t id = 0;
    explicit operator bool() const { return id != 0; }
    friend bool operator==(InvokeAfterHandle, InvokeAfterHandle) = default;
};

class IEngineHostService : public virtual ICoreService {
public:
    virtual Event<>& FrameUpdated() = 0;
    virtual Event<>& LateFrameUpdated() = 0;
    virtual Event<bool>& ApplicationPause() = 0;
    virtual Event<bool>& ApplicationFocus() = 0;
    virtual Event<>& ApplicationQuit() = 0;
    virtual Event<>& Disable() = 0;

    // Calls the callback after `seconds` of real time (not scaled).
    virtual InvokeAfterHandle InvokeAfterRealtime(double seconds, std::function<void()> callback) = 0;
    // Calls the callback after `seconds` of scaled game time.
    virtual InvokeAfterHandle InvokeAfter(double seconds, std::function<void()> callback) = 0;
    // Stops a pending call; does nothing for a handle that already ran.
    virtual void CancelInvokeAfter(InvokeAfterHandle handle) = 0;
    // Returns the routine's handle (0 when there is no host object).
    virtual platform::engine::RoutineHandle StartRoutine(Routine routine) = 0;
    // Runs the routine to its end, then calls the callback (not when stopped).
    virtual platform::engine::RoutineHandle StartRoutine(Routine routine, std::function<void()> callback) = 0;
    virtual void StopRoutine(platform::engine::RoutineHandle handle) = 0;
};

}  // namespace velmora::registry
