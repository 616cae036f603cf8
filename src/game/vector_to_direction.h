#pragma once
// Classifies a drag vector as the nearest named direction (smallest unsigned
// angle; the first of equally near entries wins) and remaps the name by the
// controls type. Entries with a zero vector are never picked; with no usable
// entry there is no name. SIMPLIFIED attacks come from the engine's shared
// random generator.
#include <optional>
#include <string>
#include <vector>

#include <velmora/game/direction_id.h>

namespace velmora::game {

class VectorToDirection {
public:
    explicit VectorToDirection(std::vector<DirectionId> directions) : _directions(std::move(directions)) {}

    std::optional<std::string> GetSwipeId(platform::engine::Vector3 direction,
                                          SwipeControlsType swipeControlTypeOverride) const;

    const std::vector<DirectionId>& Directions() const { return _directions; }
    // Every standard name except "Down".
    static const std::vector<std::string>& AttackDirs();

private:
    std::vector<DirectionId> _directions;
};

}  // namespace velmora::game
