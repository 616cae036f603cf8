#pragma once
// Turns the object by SpeedRotation degrees per frame about a local axis
// (so the turning rate follows the frame rate).
#include <velmora/platform/engine/scene_object.h>

namespace velmora::game {

class RotatingScript : public platform::engine::Behaviour {
public:
    float xRotation = 0, yRotation = 0, zRotation = 0;
    float SpeedRotation = 5;

    platform::engine::Vector3 CurrentRotation() const { return _currentRotation; }

protected:
    void Start() override;
    void OnFrame() override;

private:
    platform::engine::Vector3 _currentRotation;
};

}  // namespace velmora::game
