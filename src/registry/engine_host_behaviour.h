#pragma once
// The host component of the engine host service: forwards the engine's
// per-frame, late-frame, pause, focus, quit and disable calls to the
// service's events. Each frame it raises FrameUpdated and then empties the
// main-thread queue.
#include <velmora/platform/engine/scene_object.h>
#include <velmora/support/event.h>

namespace velmora::registry {

class EngineHostService;

class EngineHostBehaviour final : public platform::engine::Behaviour {
public:
    struct Events {
        Event<>* frameUpdated = nullptr;
        Event<>* lateFrameUpdated = nullptr;
        Event<bool>* applicationPause = nullptr;
        Event<bool>* applicationFocus = nullptr;
        Event<>* applicationQuit = nullptr;
        Event<>* disable = nullptr;
    };
    explicit EngineHostBehaviour(Events events) : events_(events) {}
    // The service is going away: stop forwarding.
    void Detach() { events_ = {}; }

protected:
    void OnFrame() override;
    void OnLateFrame() override;
    void OnPause(bool paused) override;
    void OnFocus(bool focused) override;
    void OnQuit() override;
    void OnDisabled() override;

private:
    Events events_;
};

}  // namespace velmora::registry
