#pragma once
#include <velmora/platform/engine/game_object.h>

namespace velmora::game {

// One waypoint of a path and its speed.
struct NodeListClass {
    platform::engine::GameObject* Node = nullptr;
    float Speed = 0;
};

}  // namespace velmora::game
