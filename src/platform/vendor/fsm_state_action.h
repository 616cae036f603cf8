#pragma once
// One action of a state. The machine calls Reset when the action is added,
// OnEnter when its state is entered, OnUpdate every frame until the action
// finishes, OnExit when the state is left. All on the main thread.
#include <velmora/platform/engine/game_object.h>
#include <velmora/platform/vendor/fsm_owner_default.h>

namespace velmora::platform::vendor {

class StateMachine;
class FsmState;

class FsmStateAction {
public:
    virtual ~FsmStateAction() = default;
    virtual void Reset() {}
    virtual void OnEnter() {}
    virtual void OnUpdate() {}
    virtual void OnExit() {}

    // Stops the per-frame calls; when every action of the state is
    // finished the machine sends "FINISHED".
    void Finish();
    bool Finished() const { return finished_; }

    StateMachine& Fsm() const { return *fsm_; }
    FsmState& State() const { return *state_; }
    engine::GameObject& Owner() const;
    // The owner, or the chosen object (null when it is none or gone).
    engine::GameObject* GetOwnerDefaultTarget(const FsmOwnerDefault& target) const;

private:
    friend class StateMachine;
    friend class FsmState;
    StateMachine* fsm_ = nullptr;
    FsmState* state_ = nullptr;
    bool finished_ = false;
};

}  // namespace velmora::platform::vendor
