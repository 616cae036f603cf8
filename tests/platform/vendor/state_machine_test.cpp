/*
 * Runs state machines in an engine harness and checks the order of the calls their actions get,
 * how events and finished actions lead to a transition, and how variables and action targets
 * resolve. The probes write to the fixture's log, so one list shows the order across states.
 * States and transitions are set up first and Frames() then lets the machine run; the variable and
 * target tests need no frames.
 */
#include <velmora/platform/vendor/state_machine.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine_harness.h"

namespace velmora::platform::vendor {
namespace {

// Records its calls; finishes on enter, or after `updates` frames, or sends
// an event on enter.
class Probe : public StateMachineAction {
public:
    Probe(std::vector<std::string>& log, std::string name) : log_(log), name_(std::move(name)) {}
    // With N of 1 or more the probe finishes on its Nth update. Zero also finishes on the first
    // update, since the decrement happens before the test.
    int updates = -1;  // -1: finish on enter
    std::string sendOnEnter;
    void Reset() override { log_.push_back(name_ + ".reset"); }
    void OnEnter() override {
        log_.push_back(name_ + ".enter");
        // The event goes out before the finish check, so a probe with the default `updates` sends
        // its event and then still calls Finish().
        if (!sendOnEnter.empty()) Machine().SendEvent(sendOnEnter);
        if (updates < 0) Finish();
    }
    void OnUpdate() override {
        log_.push_back(name_ + ".update");
        if (--updates <= 0) Finish();
    }
    void OnExit() override { log_.push_back(name_ + ".exit"); }

private:
    std::vector<std::string>& log_;
    std::string name_;
};

class StateMachineTest : public ::testing::Test {
protected:
    StateMachine* Machine() { return engine->CreateSceneObject("Owner")->AddComponent<StateMachine>(); }
    testing::EngineHarness engine;
    std::vector<std::string> log;
};

TEST_F(StateMachineTest, FinishedActionsMoveToTheNextState) {
    auto* fsm = Machine();
    auto& a = fsm->AddState("A");
    a.AddAction<Probe>(log, "a").updates = 2;
    a.AddTransition(StateMachine::kFinishedEvent, "B");
    fsm->AddState("B").AddAction<Probe>(log, "b");
    engine.Frames(3);
    // The decrements take `updates` from 2 to 1 to 0, which gives two updates before the exit. B
    // finishes as it enters but has no transition, so it stays active and logs no exit.
    EXPECT_EQ(log,
              (std::vector<std::string>{"a.reset", "b.reset", "a.enter", "a.update", "a.update", "a.exit", "b.enter"}));
    EXPECT_EQ(fsm->ActiveStateName(), "B");
}

TEST_F(StateMachineTest, EventFromAnActionSkipsTheRestOfTheState) {
    auto* fsm = Machine();
    auto& a = fsm->AddState("A");
    a.AddAction<Probe>(log, "first").sendOnEnter = "GO";
    a.AddAction<Probe>(log, "second");
    a.AddTransition("GO", "B");
    fsm->AddState("B").AddAction<Probe>(log, "b").updates = 5;
    std::vector<std::string> entered;
    auto sub = fsm->StateEntered.Subscribe([&](const std::string& s) { entered.push_back(s); });
    engine.Frames(1);
    EXPECT_EQ(entered, (std::vector<std::string>{"A", "B"}));
    // GO leaves A while its first action is still entering, so the second action must not be
    // entered at all.
    EXPECT_EQ(std::count(log.begin(), log.end(), "second.enter"), 0);
    fsm->SendEvent("UNKNOWN");  // no transition: stays
    EXPECT_EQ(fsm->ActiveStateName(), "B");
}

TEST_F(StateMachineTest, VariablesShareTheirValueAndHaveANoneState) {
    auto* fsm = Machine();
    auto a = fsm->Variables().Get<IntVariable>("count");
    auto b = fsm->Variables().Get<IntVariable>("count");
    a.SetValue(3);
    EXPECT_EQ(b.Value(), 3);
    EXPECT_EQ(b.Name(), "count");
    // A name stays bound to the type it was first requested with; another type throws instead of
    // converting.
    EXPECT_THROW(fsm->Variables().Get<StringVariable>("count"), InvalidOperationException);

    EXPECT_EQ(AnyVariable().ToString(), "None");
    EXPECT_TRUE(AnyVariable(StringVariable::None()).IsNone());
    EXPECT_EQ(AnyVariable(FloatVariable(2.5f)).ToString(), "2.5");
    EXPECT_EQ(AnyVariable(BoolVariable(false)).ToString(), "False");

    auto* target = engine->CreateSceneObject("Target");
    ObjectVariable object{ObjectRef(target)};
    EXPECT_EQ(AnyVariable(object).ToString(), "Target");
    engine->DestroyNow(target);
    // The variable still exists after its target is destroyed, and must then read as null.
    EXPECT_EQ(object.Value().Get(), nullptr);
}

TEST_F(StateMachineTest, OwnerDefaultTarget) {
    auto* fsm = Machine();
    auto& probe = fsm->AddState("A").AddAction<Probe>(log, "a");
    EXPECT_EQ(probe.GetOwnerDefaultTarget({}), &fsm->GetSceneObject());
    OwnerDefault other{OwnerDefaultOption::SpecifySceneObject, ObjectVariable::None()};
    // An explicit choice without an object gives null and does not fall back to the owner.
    EXPECT_EQ(probe.GetOwnerDefaultTarget(other), nullptr);
    auto* chosen = engine->CreateSceneObject("Chosen");
    other.sceneObject = ObjectVariable(ObjectRef(chosen));
    EXPECT_EQ(probe.GetOwnerDefaultTarget(other), chosen);
}

}  // namespace
}  // namespace velmora::platform::vendor
