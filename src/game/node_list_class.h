#pragma once
#include <velmora/platform/engine/scene_object.h>

namespace velmora::game {

// One waypoint of a path and its speed.
struct NodeListClass {
    platform::engine::SceneObject* Node = nullptr;
    float Speed = 0;
};

}  // namespace velmora::game
