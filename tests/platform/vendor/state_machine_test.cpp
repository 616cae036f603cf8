#include <velmora/platform/vendor/state_machine.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine_harness.h"

namespace velmora::platform::vendor {
namespace {

// Records its calls; finishes on enter, or after `updates` frames, or sends
// an event on enter.
class Probe : public FsmStateAction {
public:
    Probe(std::vector<std::string>& log, std::string name) : log_(log), name_(std::move(name)) {}
    int updates = -1;  // -1: finish on enter
    std::string sendOnEnter;
    void Reset() override { log_.push_back(name_ + ".reset"); }
    void OnEnter() override {
        log_.push_back(name_ + ".enter");
        if (!sendOnEnter.empty()) Fsm().SendEvent(sendOnEnter);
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
    StateMachine* Machine() { return engine->CreateGameObject("Owner")->AddComponent<StateMachine>(); }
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
    EXPECT_EQ(log, (std::vector<std::string>{"a.reset", "b.reset", "a.enter", "a.update", "a.update", "a.exit",
                                             "b.enter"}));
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
    EXPECT_EQ(std::count(log.begin(), log.end(), "second.enter"), 0);
    fsm->SendEvent("UNKNOWN");  // no transition: stays
    EXPECT_EQ(fsm->ActiveStateName(), "B");
}

TEST_F(StateMachineTest, VariablesShareTheirValueAndHaveANoneState) {
    auto* fsm = Machine();
    auto a = fsm->Variables().Get<FsmInt>("count");
    auto b = fsm->Variables().Get<FsmInt>("count");
    a.SetValue(3);
    EXPECT_EQ(b.Value(), 3);
    EXPECT_EQ(b.Name(), "count");
    EXPECT_THROW(fsm->Variables().Get<FsmString>("count"), InvalidOperationException);

    EXPECT_EQ(FsmVar().ToString(), "None");
    EXPECT_TRUE(FsmVar(FsmString::None()).IsNone());
    EXPECT_EQ(FsmVar(FsmFloat(2.5f)).ToString(), "2.5");
    EXPECT_EQ(FsmVar(FsmBool(false)).ToString(), "False");

    auto* target = engine->CreateGameObject("Target");
    FsmObject object{ObjectRef(target)};
    EXPECT_EQ(FsmVar(object).ToString(), "Target");
    engine->DestroyImmediate(target);
    EXPECT_EQ(object.Value().Get(), nullptr);
}

TEST_F(StateMachineTest, OwnerDefaultTarget) {
    auto* fsm = Machine();
    auto& probe = fsm->AddState("A").AddAction<Probe>(log, "a");
    EXPECT_EQ(probe.GetOwnerDefaultTarget({}), &fsm->GetGameObject());
    FsmOwnerDefault other{OwnerDefaultOption::SpecifyGameObject, FsmObject::None()};
    EXPECT_EQ(probe.GetOwnerDefaultTarget(other), nullptr);
    auto* chosen = engine->CreateGameObject("Chosen");
    other.gameObject = FsmObject(ObjectRef(chosen));
    EXPECT_EQ(probe.GetOwnerDefaultTarget(other), chosen);
}

}  // namespace
}  // namespace velmora::platform::vendor
