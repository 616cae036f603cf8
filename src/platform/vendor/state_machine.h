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

#include <velmora/platform/engine/game_object.h>
#include <velmora/platform/vendor/fsm_state.h>
#include <velmora/platform/vendor/fsm_variables.h>
#include <velmora/support/event.h>

namespace velmora::platform::vendor {

class StateMachine : public engine::Behaviour {
public:
    static constexpr const char* kFinishedEvent = "FINISHED";

    FsmState& AddState(std::string name);
    FsmState* FindState(const std::string& name);
    void SetStartState(std::string name) { startState_ = std::move(name); }
    FsmState* ActiveState() const { return active_; }
    std::string ActiveStateName() const { return active_ ? active_->Name() : std::string(); }
    FsmVariables& Variables() { return variables_; }

    // Sends an event to this machine.
    void SendEvent(const std::string& eventName);

    // The name of every state entered, on the main thread.
    Event<const std::string&> StateEntered;

protected:
    void Start() override;
    void Update() override;

private:
    void Enter(FsmState* state);
    void ProcessEvents();
    // False when an event arrived during the call (the state may change).
    bool CallAction(FsmStateAction& action, void (FsmStateAction::*call)());
    void CheckFinished();

    std::vector<std::unique_ptr<FsmState>> states_;
    std::string startState_;
    FsmState* active_ = nullptr;
    FsmVariables variables_;
    std::deque<std::string> events_;
    int depth_ = 0;
    bool finishedSent_ = false;
};

}  // namespace velmora::platform::vendor
