/*
 * Scans the direction list for the smallest angle to the drag, then passes the winner's id through
 * the remapping of the controls type. The remapping looks only at the id, so custom ids go through
 * the same switch as the standard ones. Nothing is stored between calls.
 */
#include <velmora/game/vector_to_direction.h>

#include <limits>

#include <velmora/platform/engine/engine.h>

namespace velmora::game {

using platform::engine::Vector3;

const std::vector<std::string>& VectorToDirection::AttackDirs() {
    static const std::vector<std::string> attackDirs{
        DirectionId::ID_UP,       DirectionId::ID_LEFT,      DirectionId::ID_RIGHT,     DirectionId::ID_UP_LEFT,
        DirectionId::ID_UP_RIGHT, DirectionId::ID_DOWN_LEFT, DirectionId::ID_DOWN_RIGHT};
    return attackDirs;
}

std::optional<std::string> VectorToDirection::GetSwipeId(Vector3 direction,
                                                         SwipeControlsType swipeControlTypeOverride) const {
    const DirectionId* best = nullptr;
    float bestAngle = std::numeric_limits<float>::max();
    for (const auto& entry : _directions) {
        // A zero vector has no angle to compare.
        if (entry.Direction.SqrMagnitude() == 0.f) continue;
        const float angle = Vector3::Angle(entry.Direction, direction);
        // Strictly less, so of two entries at 45 degrees the earlier one stays.
        if (angle < bestAngle) {
            bestAngle = angle;
            best = &entry;
        }
    }
    if (!best) return std::nullopt;
    const std::string& picked = best->Id;

    switch (swipeControlTypeOverride) {
        case SwipeControlsType::DODGEONLEFT:
            // Each id is remapped once: Left gives Down and stops there, without going on to the
            // down-left that a picked Down gives.
            if (picked == DirectionId::ID_LEFT) return DirectionId::ID_DOWN;
            if (picked == DirectionId::ID_DOWN) return DirectionId::ID_DOWN_LEFT;
            return picked;
        case SwipeControlsType::SIMPLIFIED: {
            if (picked == DirectionId::ID_UP || picked == DirectionId::ID_DOWN) return std::nullopt;
            if (picked == DirectionId::ID_LEFT || picked == DirectionId::ID_UP_LEFT ||
                picked == DirectionId::ID_DOWN_LEFT)
                return DirectionId::ID_DOWN;
            // Reached by whatever is left over: Right, its two diagonals and custom ids alike draw
            // a random attack. Without an engine index 0 is taken, which is Up.
            const auto& attacks = AttackDirs();
            auto* engine = platform::engine::Engine::Instance();
            const int index = engine ? engine->GetRandom().Range(0, static_cast<int>(attacks.size())) : 0;
            return attacks[static_cast<std::size_t>(index)];
        }
        case SwipeControlsType::NORMAL:
        default: return picked;
    }
}

}  // namespace velmora::game
