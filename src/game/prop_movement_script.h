#pragma once
// Shuttles a prop: moves (and turns) it toward a target pose, snaps it back
// to its start pose once within TrahsHold on every axis, and repeats.
#include <velmora/platform/engine/scene_object.h>

namespace velmora::game {

class PropMovementScript : public platform::engine::Behaviour {
public:
    static constexpr float kMinimumThreshold = 0.15f;

    float TrahsHold = 0;
    bool isMoving = false;
    platform::engine::Vector3 targetPosition;
    float speed = 0;
    bool isRotating = false;
    platform::engine::Vector3 targetRotation;  // Euler angles
    float speedRotation = 0;                   // radians per second

    platform::engine::Vector3 StartPosition() const { return startPosition; }
    platform::engine::Vector3 StartRotation() const { return startRotation; }

protected:
    void Start() override;
    void OnFrame() override;

private:
    platform::engine::Vector3 startPosition;
    platform::engine::Vector3 startRotation;
};

}  // namespace velmora::game
