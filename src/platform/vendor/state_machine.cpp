/*
 * Runs named states whose actions get enter, update and exit calls, and moves between states on
 * queued events. Start enters the start state, OnFrame updates the active one, and SendEvent
 * handles an event at once unless an action call is running, which depth_ tracks. In that case the
 * event waits in events_ until the call returns.
 */
#include <velmora/platform/vendor/state_machine.h>

#include <algorithm>

namespace velmora::platform::vendor {

void StateMachineAction::Finish() { finished_ = true; }

engine::SceneObject& StateMachineAction::Owner() const { return fsm_->GetSceneObject(); }

engine::SceneObject* StateMachineAction::GetOwnerDefaultTarget(const OwnerDefault& target) const {
    if (target.ownerOption == OwnerDefaultOption::UseOwner) return &Owner();
    return target.sceneObject.IsNone() ? nullptr : target.sceneObject.Value().Get();
}

StateMachineState& StateMachine::AddState(std::string name) {
    states_.push_back(std::make_unique<StateMachineState>(*this, std::move(name)));
    if (startState_.empty()) startState_ = states_.back()->Name();
    return *states_.back();
}

StateMachineState* StateMachine::FindState(const std::string& name) {
    for (auto& s : states_)
        if (s->Name() == name) return s.get();
    return nullptr;
}

void StateMachine::Start() {
    if (StateMachineState* start = FindState(startState_)) Enter(start);
}

void StateMachine::OnFrame() {
    if (!active_) return;
    StateMachineState* state = active_;
    for (const auto& action : state->Actions()) {
        if (action->Finished()) continue;
        if (!CallAction(*action, &StateMachineAction::OnUpdate) && active_ != state) return;
    }
    CheckFinished();
}

void StateMachine::SendEvent(const std::string& eventName) {
    events_.push_back(eventName);
    if (depth_ == 0) ProcessEvents();
}

// An event sent inside the call finds depth_ at 1 and is only queued; back at 0, the queue is
// processed here. The state may then have changed, so callers compare active_ with the state they
// were iterating.
bool StateMachine::CallAction(StateMachineAction& action, void (StateMachineAction::*call)()) {
    ++depth_;
    (action.*call)();
    --depth_;
    if (events_.empty()) return true;
    if (depth_ == 0) ProcessEvents();
    return false;
}

void StateMachine::ProcessEvents() {
    while (!events_.empty()) {
        const std::string e = std::move(events_.front());
        events_.pop_front();
        if (!active_) continue;
        const std::string* to = active_->TransitionFor(e);
        if (!to) continue;
        StateMachineState* next = FindState(*to);
        if (!next) continue;
        StateMachineState* old = active_;
        // Raising depth_ makes events sent from OnExit wait until the next state is active instead
        // of changing state in the middle of this loop.
        ++depth_;
        for (const auto& action : old->Actions()) action->OnExit();
        --depth_;
        Enter(next);
    }
}

void StateMachine::Enter(StateMachineState* state) {
    active_ = state;
    finishedSent_ = false;
    for (const auto& action : state->Actions()) action->finished_ = false;
    StateEntered.Raise(state->Name());
    for (const auto& action : state->Actions()) {
        if (!CallAction(*action, &StateMachineAction::OnEnter) && active_ != state) return;
    }
    CheckFinished();
}

void StateMachine::CheckFinished() {
    // A state without actions never sends FINISHED by itself.
    if (!active_ || active_->Actions().empty() || finishedSent_) return;
    const auto& actions = active_->Actions();
    if (std::all_of(actions.begin(), actions.end(), [](const auto& a) { return a->Finished(); })) {
        // Set before sending, because SendEvent may enter a new state at once and Enter clears the
        // flag for it; set afterwards, it would suppress that state's own FINISHED.
        finishedSent_ = true;
        SendEvent(kFinishedEvent);
    }
}

}  // namespace velmora::platform::vendor
