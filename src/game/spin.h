#pragma once
// Spins the object about its local forward axis at `speed` degrees per second.
#include <velmora/platform/engine/scene_object.h>

namespace velmora::game {

class Spin : public platform::engine::Behaviour {
public:
    float speed = 0;

protected:
    void OnFrame() override;
};

}  // namespace velmora::game
