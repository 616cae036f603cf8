/*
 * Turns the object by a fixed angle each frame; the angles captured at start serve CurrentRotation
 * and are not updated.
 */
#include <velmora/game/rotating_script.h>

#include <velmora/game/transform_rotation.h>

namespace velmora::game {

void RotatingScript::Start() { _currentRotation = GetTransform().EulerAngles(); }

void RotatingScript::OnFrame() { RotateLocal(GetTransform(), {xRotation, yRotation, zRotation}, SpeedRotation); }

}  // namespace velmora::game
