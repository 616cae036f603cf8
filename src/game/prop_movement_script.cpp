/*
 * Steps position and rotation independently toward their targets and swaps the arriving step for
 * the start pose. Start has to run first, as it captures that pose.
 */
#include <velmora/game/prop_movement_script.h>

#include <cmath>

#include <velmora/game/transform_rotation.h>
#include <velmora/platform/engine/engine.h>

namespace velmora::game {

using platform::engine::Vector3;

namespace {

// Each axis is checked alone, so the accepted region is a box: with 0.15, an offset of 0.14 on all
// three axes passes although its length is about 0.24.
bool Within(Vector3 a, Vector3 b, float threshold) {
    return std::fabs(a.x - b.x) < threshold && std::fabs(a.y - b.y) < threshold && std::fabs(a.z - b.z) < threshold;
}

}  // namespace

void PropMovementScript::Start() {
    startPosition = GetTransform().Position();
    startRotation = GetTransform().LocalEulerAngles();
    // Within compares strictly, so a threshold of 0 would never match and the prop would stay at
    // its target.
    if (TrahsHold < kMinimumThreshold) TrahsHold = kMinimumThreshold;
}

void PropMovementScript::OnFrame() {
    const float dt = GetEngine().Time().deltaTime;
    auto& t = GetTransform();
    if (isMoving) {
        const Vector3 stepped = Vector3::MoveTowards(t.Position(), targetPosition, speed * dt);
        t.SetPosition(Within(stepped, targetPosition, TrahsHold) ? startPosition : stepped);
    }
    if (isRotating) {
        const Vector3 stepped = RotateTowards(t.LocalEulerAngles(), targetRotation, speedRotation * dt, 1.f);
        t.SetLocalEulerAngles(Within(stepped, targetRotation, TrahsHold) ? startRotation : stepped);
    }
}

}  // namespace velmora::game
