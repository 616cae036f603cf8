/*
 * Supplies the named directions that a swipe is matched against; SwipeListener builds its matcher
 * from the list. The vectors are not all of unit length: (1, 1) is about 1.41 long, so a consumer
 * that compares lengths or dot products must allow for that.
 */
#include <velmora/game/direction_presets.h>

namespace velmora::game {

std::vector<DirectionId> DirectionPresets::GetPresetByMode(SwipeDetectionMode mode) {
    using D = DirectionId;
    switch (mode) {
        case SwipeDetectionMode::LeftRight: return {{D::ID_LEFT, {-1, 0}}, {D::ID_RIGHT, {1, 0}}};
        case SwipeDetectionMode::UpDown: return {{D::ID_UP, {0, 1}}, {D::ID_DOWN, {0, -1}}};
        case SwipeDetectionMode::EightSides:
            return {{D::ID_UP, {0, 1}},          {D::ID_DOWN, {0, -1}},      {D::ID_LEFT, {-1, 0}},
                    {D::ID_RIGHT, {1, 0}},       {D::ID_UP_LEFT, {-1, 1}},   {D::ID_UP_RIGHT, {1, 1}},
                    {D::ID_DOWN_LEFT, {-1, -1}}, {D::ID_DOWN_RIGHT, {1, -1}}};
        // The slanted entries stand about 63 degrees from the horizontal, which leaves about 53
        // degrees between the two upper ones, not an even 60.
        case SwipeDetectionMode::HexagonalHorizontal:
            return {{D::ID_LEFT, {-1, 0}},       {D::ID_RIGHT, {1, 0}},          {D::ID_UP_LEFT, {-0.5f, 1}},
                    {D::ID_UP_RIGHT, {0.5f, 1}}, {D::ID_DOWN_LEFT, {-0.5f, -1}}, {D::ID_DOWN_RIGHT, {0.5f, -1}}};
        // Here (1, 0.5) rises about 27 degrees, again 63 degrees away from Up.
        case SwipeDetectionMode::HexagonalVertical:
            return {{D::ID_UP, {0, 1}},          {D::ID_DOWN, {0, -1}},          {D::ID_UP_LEFT, {-1, 0.5f}},
                    {D::ID_UP_RIGHT, {1, 0.5f}}, {D::ID_DOWN_LEFT, {-1, -0.5f}}, {D::ID_DOWN_RIGHT, {1, -0.5f}}};
        case SwipeDetectionMode::FourSides:
        default: return {{D::ID_UP, {0, 1}}, {D::ID_DOWN, {0, -1}}, {D::ID_LEFT, {-1, 0}}, {D::ID_RIGHT, {1, 0}}};
    }
}

}  // namespace velmora::game
