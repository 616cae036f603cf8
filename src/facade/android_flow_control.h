#pragma once
// The back-button flow: a stack of entries the scenes push and pop. Each
// press of the back key (escape) calls the top entry (popping it when it
// dequeues itself); with nothing on the stack it shows the quit popup. A key
// held over several frames counts as one press.
//
// Entries and the quit popup are held weakly: an entry whose target (the
// component that registered it) is gone is dropped, and a destroyed popup
// is not shown.
//
// Main thread; the check runs on the engine host's FrameUpdated.
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <velmora/platform/engine/scene_object.h>
#include <velmora/platform/vendor/state_machine_action.h>
#include <velmora/platform/vendor/state_machine_variable.h>

namespace velmora::facade {

struct BackButtonEvent {
    std::function<void()> action;
    bool autoDequeue = false;
    // The component the entry belongs to; an entry without one is kept
    // until it is removed.
    std::weak_ptr<platform::engine::Component> target;
    bool hasTarget = false;

    bool IsAlive() const;
};

class AndroidFlowControl {
public:
    // Keeps the popup, activates the flow and subscribes the per-frame check
    // (once per process).
    static void Initialize(platform::engine::SceneObject* emptyQueuePopup);
    static void AddToQueue(std::function<void()> action, bool autoDequeue);
    // An entry that lives as long as `target`.
    static void AddToQueue(platform::engine::Component& target, std::function<void()> action, bool autoDequeue);
    // Pops the top entry; logs an error on an empty stack.
    static void RemoveFromQueue();
    static void SetActive(bool state);
    static bool IsActive();
    // Live entries on the stack.
    static std::size_t QueueSize();

    // The per-frame check.
    static void CheckBackButton();

private:
    static void DropDeadEntries();
};

// State-machine actions around the flow control; each finishes at once.
class AndroidFlowInitialize : public platform::vendor::StateMachineAction {
public:
    platform::vendor::ObjectVariable quitWindow;
    void OnEnter() override;
};

// Pushes an entry that sends `backButtonEvent` to this action's machine.
class AndroidFlowRegister : public platform::vendor::StateMachineAction {
public:
    std::string backButtonEvent;
    platform::vendor::BoolVariable autoDequeue;
    void OnEnter() override;
};

class AndroidFlowUnregister : public platform::vendor::StateMachineAction {
public:
    void OnEnter() override;
};

}  // namespace velmora::facade
