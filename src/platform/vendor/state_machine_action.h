#pragma once
// One action of a state. The machine calls Reset when the action is added,
// OnEnter when its state is entered, OnUpdate every frame until the action
// finishes, OnExit when the state is left. All on the main thread.
#include <velmora/platform/engine/scene_object.h>
#include <velmora/platform/vendor/state_machine_owner.h>

namespace velmora::platform::vendor {

class StateMachine;
class StateMachineState;

class StateMachineAction {
public:
    virtual ~StateMachineAction() = default;
    virtual void Reset() {}
    virtual void OnEnter() {}
    virtual void OnUpdate() {}
    virtual void OnExit() {}

    // Stops the per-frame calls; when every action of the state is
    // finished the machine sends "FINISHED".
    void Finish();
    bool Finished() const { return finished_; }

    StateMachine& Machine() const { return *fsm_; }
    StateMachineState& State() const { return *state_; }
    engine::SceneObject& Owner() const;
    // The owner, or the chosen object (null when it is none or gone).
    engine::SceneObject* GetOwnerDefaultTarget(const OwnerDefault& target) const;

private:
    friend class StateMachine;
    friend class StateMachineState;
    StateMachine* fsm_ = nullptr;
    StateMachineState* state_ = nullptr;
    bool finished_ = false;
};

}  // namespace velmora::platform::vendor
