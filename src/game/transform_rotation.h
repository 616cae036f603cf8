#pragma once
// layer-private: only this layer's sources include it; not installed.
// Rotation helpers the scene behaviours share.
#include <velmora/platform/engine/scene_object.h>

namespace velmora::game {

// Rotates by `degrees` about `axis` given in the object's own space.
inline void RotateLocal(platform::engine::Transform& t, platform::engine::Vector3 axis, float degrees) {
    t.SetLocalRotation(t.LocalRotation() * platform::engine::Quaternion::AngleAxis(degrees, axis));
}

// Turns `current` toward `target` by at most maxRadians and changes its
// length by at most maxMagnitude.
platform::engine::Vector3 RotateTowards(platform::engine::Vector3 current, platform::engine::Vector3 target,
                                        float maxRadians, float maxMagnitude);

}  // namespace velmora::game
