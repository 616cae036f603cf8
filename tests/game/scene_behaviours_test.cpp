/*
 * Checks small scene components on the headless engine: a camera following a target, two kinds of
 * rotation, a prop that moves or turns back and forth, and a group whose children appear after a
 * delay. Each test builds its objects, sets the component's fields before the first frame, then
 * runs frames of a chosen length and reads transforms or active flags. The frame length matters,
 * since some components scale their motion by it and others move a fixed amount per frame.
 */
#include <gtest/gtest.h>

#include "engine_harness.h"
#include <velmora/game/camera_follow.h>
#include <velmora/game/dealyed_activation.h>
#include <velmora/game/prop_movement_script.h>
#include <velmora/game/rotating_script.h>
#include <velmora/game/spin.h>
#include <velmora/platform/engine/engine.h>

namespace velmora::game {
namespace {

using platform::engine::Quaternion;
using platform::engine::SceneObject;
using platform::engine::Vector3;

class SceneBehaviours : public ::testing::Test {
protected:
    platform::engine_headless::HeadlessEngine& E() { return engine.Engine(); }
    testing::EngineHarness engine;
};

struct BlendCase {
    const char* name;
    int fps;
    float expectedX;  // after one frame, target moved from x 0 to 3
};

class CameraBlend : public SceneBehaviours, public ::testing::WithParamInterface<BlendCase> {};

TEST_P(CameraBlend, MovesTowardTheOffsetGoal) {
    auto* target = E().CreateSceneObject("Player");
    auto* camera = E().CreateSceneObject("Camera");
    camera->GetTransform().SetPosition({1, 5, -10});
    camera->GetTransform().SetEulerAngles({30, 0, 0});
    const Quaternion rotation = camera->GetTransform().Rotation();
    auto* follow = camera->AddComponent<CameraFollow>();
    follow->SetTarget(target);
    const float dt = 1.f / static_cast<float>(GetParam().fps);
    // The target still stands at the origin in this frame, so the offsets taken from it equal the
    // camera's own x and z.
    engine.Frames(1, dt);
    EXPECT_FLOAT_EQ(follow->XOffset, 1);
    EXPECT_FLOAT_EQ(follow->ZOffset, -10);

    // Height changes as well, to show that the camera ignores it: y must remain 5.
    target->GetTransform().SetPosition({3, 7, 6});
    engine.Frames(1, dt);
    const Vector3 p = camera->GetTransform().Position();
    EXPECT_NEAR(p.x, 1 + GetParam().expectedX, 1e-5);
    // The target moves 6 along z and 3 along x, so the same blend carries the camera twice as far
    // in z.
    EXPECT_NEAR(p.z, -10 + 2 * GetParam().expectedX, 1e-5);
    EXPECT_FLOAT_EQ(p.y, 5);
    EXPECT_TRUE(camera->GetTransform().Rotation() == rotation);
}

// The rows fit a blend factor of 20 x dt limited to 1. At 60 fps it is 1/3, which moves 1 of the 3
// units; at 20 fps it is 1; at 10 fps it would be 2 and is cut to 1, so the camera lands on its
// goal without overshooting.
INSTANTIATE_TEST_SUITE_P(Cases, CameraBlend,
                         ::testing::Values(BlendCase{"SixtyFpsMovesAThird", 60, 1.f},
                                           BlendCase{"TwentyFpsJumps", 20, 3.f}, BlendCase{"TenFpsJumps", 10, 3.f}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SceneBehaviours, RotatingScriptTurnsPerFrameAndSpinPerSecond) {
    auto* rotating = E().CreateSceneObject("Fan");
    rotating->GetTransform().SetEulerAngles({0, 90, 0});
    auto* r = rotating->AddComponent<RotatingScript>();
    r->yRotation = 1;
    r->SpeedRotation = 10;
    auto* spinning = E().CreateSceneObject("Wheel");
    spinning->AddComponent<Spin>()->speed = 90;

    engine.Frames(3, 0.1f);
    // CurrentRotation still gives the 90 degrees the object started with, although the transform
    // has turned to 120.
    EXPECT_NEAR(r->CurrentRotation().y, 90, 1e-3);
    EXPECT_NEAR(rotating->GetTransform().EulerAngles().y, 120, 1e-3);  // 3 frames x 10, whatever dt
    EXPECT_NEAR(spinning->GetTransform().EulerAngles().z, 27, 1e-3);   // 90 deg/s x 0.3 s
}

TEST_F(SceneBehaviours, PropShuttlesWithTheMinimumThreshold) {
    auto* prop = E().CreateSceneObject("Prop");
    auto* script = prop->AddComponent<PropMovementScript>();
    script->isMoving = true;
    script->targetPosition = {1, 0, 0};
    script->speed = 6;
    engine.Frames(1, 0.1f);
    // The test does not set this field; the component brings it up to its minimum of 0.15 by
    // itself.
    EXPECT_FLOAT_EQ(script->TrahsHold, 0.15f);
    // Speed 6 x 0.1 s = 0.6. The next frame would go to 1.2, which is past the target at 1, and
    // the prop is put back to 0 within that same frame.
    EXPECT_NEAR(prop->GetTransform().Position().x, 0.6f, 1e-5);
    engine.Frames(1, 0.1f);  // reaches the target: back to the start
    EXPECT_NEAR(prop->GetTransform().Position().x, 0.f, 1e-5);
    engine.Frames(1, 0.1f);
    EXPECT_NEAR(prop->GetTransform().Position().x, 0.6f, 1e-5);
}

TEST_F(SceneBehaviours, PropTurnsTowardItsTargetAngles) {
    auto* prop = E().CreateSceneObject("Door");
    auto* script = prop->AddComponent<PropMovementScript>();
    script->TrahsHold = 0.5f;
    script->isRotating = true;
    script->targetRotation = {0, 0, 10};
    prop->GetTransform().SetLocalEulerAngles({0, 0, 8});
    script->speedRotation = 1;
    engine.Frames(1, 0.1f);  // magnitude 8 -> 9 (at most 1 per frame)
    EXPECT_NEAR(prop->GetTransform().LocalEulerAngles().z, 9, 1e-3);
    engine.Frames(1, 0.1f);  // 10: within the threshold, back to 8
    EXPECT_NEAR(prop->GetTransform().LocalEulerAngles().z, 8, 1e-3);
    // A value above the minimum is left as the test set it.
    EXPECT_FLOAT_EQ(script->TrahsHold, 0.5f);
}

class Reveal : public SceneBehaviours {
protected:
    // Creates the children before the component and sets the delay before any frame, so both are
    // in place when it starts.
    DealyedActivation* Make(int children, float delay) {
        auto* parent = E().CreateSceneObject("Group");
        for (int i = 0; i < children; ++i) {
            auto* c = E().CreateSceneObject("Child" + std::to_string(i));
            c->GetTransform().SetParent(&parent->GetTransform());
            kids.push_back(c);
        }
        auto* d = parent->AddComponent<DealyedActivation>();
        d->delay = delay;
        return d;
    }
    int Active() const {
        int n = 0;
        // Counts each child's own flag, not whether its parents are active too.
        for (auto* k : kids) n += k->ActiveSelf() ? 1 : 0;
        return n;
    }
    std::vector<SceneObject*> kids;
};

TEST_F(Reveal, AllChildrenTogetherAfterTheDelayAndTheGeneratorIsReseeded) {
    auto* d = Make(3, 0.5f);
    engine.Frames(1);
    EXPECT_EQ(Active(), 0);
    int frames = 1;
    // Stops at the first frame that shows a child; finding all 3 active right then proves that
    // they appear together. The limit of 100 keeps a failed reveal from looping forever.
    while (Active() == 0 && frames < 100) {
        engine.Frames(1);
        ++frames;
    }
    EXPECT_EQ(Active(), 3);
    // At 60 frames a second the tolerance accepts roughly 27 to 33 frames.
    EXPECT_NEAR(frames / 60.0, 0.5, 0.05);
    EXPECT_EQ(d->Remaining(), 0u);
    // The children are already visible, but the reveal is checked as finished one frame later.
    engine.Frames(1);
    EXPECT_FALSE(d->IsRevealing());

    platform::engine::Random expected;
    expected.InitState(2);  // seeded 0, 1, 2 after the three children
    // Generators seeded alike give the same first number, so equality shows that the last seed was
    // 2 and that nothing has drawn since.
    EXPECT_EQ(E().GetRandom().NextUInt(), expected.NextUInt());
}

TEST_F(Reveal, ZeroDelayShowsOneChildPerFrame) {
    Make(3, 0);
    std::vector<int> counts;
    for (int i = 0; i < 4; ++i) {
        engine.Frames(1);
        counts.push_back(Active());
    }
    // The first frame leaves every child hidden; each later frame then adds one.
    EXPECT_EQ(counts, (std::vector<int>{0, 1, 2, 3}));
}

TEST_F(Reveal, NoChildrenEndsAtOnce) {
    // The delay of 5 s plays no part: without children the reveal is over after the first frame.
    auto* d = Make(0, 5);
    engine.Frames(1);
    EXPECT_FALSE(d->IsRevealing());
}

}  // namespace
}  // namespace velmora::game
