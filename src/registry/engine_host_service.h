#pragma once
// Per-frame events and waiting routines for code that has no scene object.
// Everything here runs on the engine's main thread.
#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>

#include <velmora/platform/engine/scene_object.h>
#include <velmora/registry/core_service.h>
#include <velmora/support/event.h>
#include <velmora/support/routine.h>
#include <velmora/registry/engine_host_service_interface.h>

namespace velmora::registry {

class EngineHostService final : public CoreService, public virtual IEngineHostService {
public:
    static constexpr const char* HostObjectName = "EngineHostService";

    // Empties the main-thread queue once.
    EngineHostService();
    ~EngineHostService() override;

    Event<>& FrameUpdated() override { return frameUpdated_; }
    Event<>& LateFrameUpdated() override { return lateFrameUpdated_; }
    Event<bool>& ApplicationPause() override { return applicationPause_; }
    Event<bool>& ApplicationFocus() override { return applicationFocus_; }
    Event<>& ApplicationQuit() override { return applicationQuit_; }
    Event<>& Disable() override { return disable_; }

    InvokeAfterHandle InvokeAfterRealtime(double seconds, std::function<void()> callback) override;
    InvokeAfterHandle InvokeAfter(double seconds, std::function<void()> callback) override;
    void CancelInvokeAfter(InvokeAfterHandle handle) override;
    platform::engine::RoutineHandle StartRoutine(Routine routine) override;
    platform::engine::RoutineHandle StartRoutine(Routine routine, std::function<void()> callback) override;
    void StopRoutine(platform::engine::RoutineHandle handle) override;

    // The host component (nullptr before Initialize and after Deinitialize).
    EngineHostBehaviour* Behaviour() const;
    std::size_t PendingInvokeCount() const { return maps_->invokeAfterCallbackMap.size(); }

protected:
    // Creates the persistent host object on the current engine.
    void OnInitialize() override;
    // Stops all routines, clears both maps and destroys the host object.
    void OnDeinitialize() override;

private:
    struct Maps {
        // routine started with a callback -> its wrapping routine
        std::unordered_map<platform::engine::RoutineHandle, platform::engine::RoutineHandle> callbackRoutinesMap;
        // InvokeAfter handle -> its waiting routine
        std::unordered_map<std::uint64_t, platform::engine::RoutineHandle> invokeAfterCallbackMap;
        std::uint64_t nextInvokeId = 0;
    };
    InvokeAfterHandle StartInvoke(bool realtime, double seconds, std::function<void()> callback);

    std::weak_ptr<platform::engine::Component> behaviour_;
    std::shared_ptr<Maps> maps_ = std::make_shared<Maps>();
    Event<> frameUpdated_;
    Event<> lateFrameUpdated_;
    Event<bool> applicationPause_;
    Event<bool> applicationFocus_;
    Event<> applicationQuit_;
    Event<> disable_;
};

}  // namespace velmora::registry
