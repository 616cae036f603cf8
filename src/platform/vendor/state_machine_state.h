#pragma once
// A state: its actions in order and its transitions (event -> state).
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <velmora/platform/vendor/state_machine_action.h>

namespace velmora::platform::vendor {

class StateMachineState {
public:
    StateMachineState(StateMachine& fsm, std::string name) : fsm_(fsm), name_(std::move(name)) {}
    const std::string& Name() const { return name_; }

    // Adds an action (its Reset runs now) and returns it for its settings.
    template <class A, class... Args>
    A& AddAction(Args&&... args) {
        auto action = std::make_unique<A>(std::forward<Args>(args)...);
        A& ref = *action;
        action->fsm_ = &fsm_;
        action->state_ = this;
        action->Reset();
        actions_.push_back(std::move(action));
        return ref;
    }
    void AddTransition(std::string eventName, std::string toState) {
        transitions_.emplace_back(std::move(eventName), std::move(toState));
    }
    // The target state of the event, or null.
    const std::string* TransitionFor(const std::string& eventName) const {
        for (const auto& [e, to] : transitions_)
            if (e == eventName) return &to;
        return nullptr;
    }
    const std::vector<std::unique_ptr<StateMachineAction>>& Actions() const { return actions_; }

private:
    StateMachine& fsm_;
    std::string name_;
    std::vector<std::unique_ptr<StateMachineAction>> actions_;
    std::vector<std::pair<std::string, std::string>> transitions_;
};

}  // namespace velmora::platform::vendor
