#pragma once
// A visual state machine on a scene object: named states with actions and
// event transitions, and named variables. The machine enters its start state
// at Start and runs the active state's unfinished actions every frame.
// Events sent while an action runs are handled after that action returns;
// the remaining actions of a state that is left are not entered.
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include <velmora/platform/engine/scene_object.h>
#include <velmora/platform/vendor/state_machine_state.h>
#include <velmora/platform/vendor/state_machine_variables.h>
#include <velmora/support/event.h>

namespace velmora::platform::vendor {

class StateMachine : public engine::Behaviour {
public:
    static constexpr const char* kFinishedEvent = "FINISHED";

    StateMachineState& AddState(std::string name);
    StateMachineState* FindState(const std::string& name);
    void SetStartState(std::string name) { startState_ = std::move(name); }
    StateMachineState* ActiveState() const { return active_; }
    std::string ActiveStateName() const { return active_ ? active_->Name() : std::string(); }
    StateMachineVariables& Variables() { return variables_; }

    // Sends an event to this machine.
    void SendEvent(const std::string& eventName);

    // The name of every state entered, on the main thread.
    Event<const std::string&> StateEntered;

protected:
    void Start() override;
    void OnFrame() override;

private:
    void Enter(StateMachineState* state);
    void ProcessEvents();
    // False when an event arrived during the call (the state may change).
    bool CallAction(StateMachineAction& action, void (StateMachineAction::*call)());
    void CheckFinished();

    std::vector<std::unique_ptr<StateMachineState>> states_;
    std::string startState_;
    StateMachineState* active_ = nullptr;
    StateMachineVariables variables_;
    std::deque<std::string> events_;
    int depth_ = 0;
    bool finishedSent_ = false;
};

}  // namespace velmora::platform::vendor
