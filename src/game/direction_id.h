#pragma once
// Named swipe directions, the detection modes and the remote controls types.
#include <string>

#include <velmora/platform/engine/math.h>

namespace velmora::game {

// A named direction in the screen plane (x to the right, y up; z is 0).
struct DirectionId {
    static constexpr const char* ID_UP = "Up";
    static constexpr const char* ID_DOWN = "Down";
    static constexpr const char* ID_LEFT = "Left";
    static constexpr const char* ID_RIGHT = "Right";
    static constexpr const char* ID_UP_LEFT = "UpLeft";
    static constexpr const char* ID_UP_RIGHT = "UpRight";
    static constexpr const char* ID_DOWN_LEFT = "DownLeft";
    static constexpr const char* ID_DOWN_RIGHT = "DownRight";

    DirectionId(std::string id, platform::engine::Vector3 direction) : Id(std::move(id)), Direction(direction) {}

    std::string Id;
    platform::engine::Vector3 Direction;
};

enum class SwipeDetectionMode {
    LeftRight = 0,
    UpDown = 1,
    FourSides = 2,
    EightSides = 3,
    HexagonalHorizontal = 4,
    HexagonalVertical = 5,
    Custom = 6,
};

// The remote "CONTROLS_TYPE": how recognized directions are remapped.
enum class SwipeControlsType { NORMAL = 0, DODGEONLEFT = 1, SIMPLIFIED = 2 };

}  // namespace velmora::game
