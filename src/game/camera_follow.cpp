/*
 * Follows a target held through a weak reference, so the target may be destroyed at any time.
 * Start measures the offsets once and OnFrame blends toward them; both do nothing while Target
 * gives null.
 */
#include <velmora/game/camera_follow.h>

#include <velmora/platform/engine/engine.h>

namespace velmora::game {

using platform::engine::Vector3;

void CameraFollow::SetTarget(platform::engine::SceneObject* target) {
    if (target)
        target_ = target->WeakSelf();
    else
        target_.reset();
}

platform::engine::SceneObject* CameraFollow::Target() const {
    auto t = target_.lock();
    return t && !t->IsDestroyed() ? t.get() : nullptr;
}

void CameraFollow::Start() {
    auto* target = Target();
    // Without a target the offsets keep their set values, and a target assigned later is followed
    // with those.
    if (!target) return;
    const Vector3 camera = GetTransform().Position(), followed = target->GetTransform().Position();
    XOffset = camera.x - followed.x;
    ZOffset = camera.z - followed.z;
}

void CameraFollow::OnFrame() {
    auto* target = Target();
    if (!target) return;
    const Vector3 current = GetTransform().Position(), followed = target->GetTransform().Position();
    const Vector3 goal(followed.x + XOffset, current.y, followed.z + ZOffset);
    // A frame of 0.02 s covers 0.4 of the remaining way; from 0.05 s on the clamp stops at the
    // goal instead of overshooting.
    const float t = platform::engine::mathf::Clamp01(GetEngine().Time().deltaTime * 20.f);
    GetTransform().SetPosition(current + (goal - current) * t);
}

}  // namespace velmora::game
