/*
 * Scales speed by the frame's deltaTime, so the turning rate does not depend on frame rate.
 */
#include "game/spin.h"

#include "game/transform_rotation.h"
#include "platform/engine/engine.h"

namespace velmora::game {

void Spin::Update() {
    RotateLocal(GetTransform(), platform::engine::Vector3::Forward(), speed * GetEngine().Time().deltaTime);
}

}  // namespace velmora::game
