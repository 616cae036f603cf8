#pragma once
// The direction lists of the detection modes (a new list each call). Custom
// and unknown modes give the four-sides list.
#include <vector>

#include <velmora/game/direction_id.h>

namespace velmora::game {

class DirectionPresets {
public:
    static std::vector<DirectionId> GetPresetByMode(SwipeDetectionMode mode);
};

}  // namespace velmora::game
