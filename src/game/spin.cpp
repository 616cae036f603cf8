/*
 * Scales the speed by the frame duration, so the turning rate does not depend on the frame rate.
 */
#include <velmora/game/spin.h>

#include <velmora/game/transform_rotation.h>
#include <velmora/platform/engine/engine.h>

namespace velmora::game {

void Spin::OnFrame() {
    RotateLocal(GetTransform(), platform::engine::Vector3::Forward(), speed * GetEngine().Time().deltaTime);
}

}  // namespace velmora::game
