#pragma once
// Trails the target on the ground plane: keeps the x and z offsets it had at
// start and blends toward them at 20 times the frame duration per frame.
// Height and orientation never change.
#include <memory>

#include <velmora/platform/engine/scene_object.h>

namespace velmora::game {

class CameraFollow : public platform::engine::Behaviour {
public:
    void SetTarget(platform::engine::SceneObject* target);
    platform::engine::SceneObject* Target() const;

    float XOffset = 0;
    float ZOffset = 0;

protected:
    void Start() override;
    void OnFrame() override;

private:
    std::weak_ptr<platform::engine::SceneObject> target_;
};

}  // namespace velmora::game
