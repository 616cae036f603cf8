/*
 * Turns one vector toward another under two separate caps, one on the angle and one on the change
 * of length.
 */
#include <velmora/game/transform_rotation.h>

#include <cmath>

namespace velmora::game {

using platform::engine::Vector3;
namespace mathf = platform::engine::mathf;

Vector3 RotateTowards(Vector3 current, Vector3 target, float maxRadians, float maxMagnitude) {
    const float a = current.Magnitude(), b = target.Magnitude();
    // A near-zero vector has no direction to divide out, so the move is a straight line.
    if (a < 1e-6f || b < 1e-6f) return Vector3::MoveTowards(current, target, maxMagnitude);
    const Vector3 from = current / a, to = target / b;
    // Rounding can push the product just past 1, where acos gives NaN.
    const float dot = std::clamp(Vector3::Dot(from, to), -1.f, 1.f);
    const float angle = std::acos(dot);
    const float length = mathf::MoveTowards(a, b, maxMagnitude);
    if (angle <= maxRadians || angle < 1e-6f) return to * length;
    // Rotate `from` in the plane of the two vectors by maxRadians.
    Vector3 axis = Vector3::Cross(from, to);
    // Equal directions have already returned, so a vanishing cross product means opposite ones,
    // where any perpendicular axis serves. For (1, 0, 0) Right would be parallel, so Up is used.
    if (axis.SqrMagnitude() < 1e-12f) {
        axis = Vector3::Cross(from, std::fabs(from.x) < 0.9f ? Vector3::Right() : Vector3::Up());
    }
    const Vector3 ortho = Vector3::Cross(axis.Normalized(), from).Normalized();
    const Vector3 dir = from * std::cos(maxRadians) + ortho * std::sin(maxRadians);
    return dir.Normalized() * length;
}

}  // namespace velmora::game
