/*
 * Turns a list of waypoints into a flat list of points and moves the object through them in a
 * routine. Start picks turning speed and arrival distance from the waypoints' average speed,
 * samples the points and then starts Run. Run keeps two cursors, one over the points and one over
 * the waypoints, since a rounded corner gives many points for one waypoint. While braking or
 * speeding up it writes the waypoint's own Speed, with OriginalSpeed holding the value from
 * before.
 */
#include <velmora/game/car_path.h>

#include <algorithm>

#include <velmora/platform/engine/console.h>
#include <velmora/platform/engine/engine.h>

namespace velmora::game {

using platform::engine::Quaternion;
using platform::engine::Vector3;
namespace mathf = platform::engine::mathf;

// Gives null for an index past the end, a null entry or a destroyed object, so callers need just
// one check.
NodeScript* CarPath::NodeAt(std::size_t k) const {
    if (k >= Nodes.size() || !Nodes[k] || Nodes[k]->IsDestroyed()) return nullptr;
    return Nodes[k]->GetComponent<NodeScript>();
}

void CarPath::SampleRotation() { SampledRotation = GetTransform().Rotation(); }

void CarPath::MTSP() {
    if (Nodes.empty() || !Nodes[0]) return;
    GetTransform().SetPosition(Nodes[0]->GetTransform().Position());
    GetTransform().SetRotation(SampledRotation);
}

void CarPath::Start() {
    NumberOfTurnPoints = 100;
    // A list filled beforehand is kept. A waypoint whose own Start has not yet set ThisNodeClass
    // is entered with its current Speed.
    if (NodesProperties.empty())
        for (std::size_t k = 0; k < Nodes.size(); ++k)
            if (auto* node = NodeAt(k))
                NodesProperties.push_back(node->ThisNodeClass.Node ? node->ThisNodeClass
                                                                   : NodeListClass{Nodes[k], node->Speed});
    ApplySpeedBand();
    BuildPoints();
    if (ReverseDirections) std::reverse(points.begin(), points.end());
    if (Nodes.size() < 2) {
        platform::engine::debug::Log(kTooFewNodes, this);
        return;
    }
    StartRoutine(Run());
}

void CarPath::ApplySpeedBand() {
    float sum = 0;
    std::size_t count = 0;
    for (std::size_t k = 0; k < Nodes.size(); ++k)
        if (auto* node = NodeAt(k)) {
            sum += node->Speed;
            ++count;
        }
    // With no usable waypoint the fields keep their values and the division by zero is avoided.
    if (count == 0) return;
    const float average = sum / static_cast<float>(count);
    struct Band {
        float below;
        float rotation;
        float threshold;
    };
    // An average from 12 to just under 20 changes nothing, so the values set on the object stay in
    // force.
    if (average < 12) {
        RotationSpeed = 30;
        NodeThreshold = 0.35f;
    } else if (average < 20) {
    } else {
        static constexpr Band kBands[] = {
            {50, 100, 0.95f},
            {100, 120, 1.35f},
            {200, 150, 1.55f},
            {300, 250, 2.75f},
        };
        RotationSpeed = 350;
        NodeThreshold = 2.5f;
        // Limits ascend and the first match wins: an average of 60 is not below 50 but is below
        // 100, giving 120 and 1.35. From 300 up the values set just above remain.
        for (const Band& band : kBands)
            if (average < band.below) {
                RotationSpeed = band.rotation;
                NodeThreshold = band.threshold;
                break;
            }
    }
}

void CarPath::BuildPoints() {
    points.clear();
    for (std::size_t k = 0; k < Nodes.size(); ++k) {
        auto* node = NodeAt(k);
        if (!node) continue;
        const Vector3 here = Nodes[k]->GetTransform().Position();
        if (!node->CurvePoint) {
            points.push_back(here);
            continue;
        }
        const int n = NumberOfTurnPoints;
        for (int j = 0; j < n; ++j) {
            const float t = n > 1 ? static_cast<float>(j) / static_cast<float>(n - 1) : 1.f;
            const float u = 1 - t;
            // The waypoint is the control point of the curve: at t = 0.5 the weights are 0.25, 0.5
            // and 0.25, so the path bends toward it and cuts the corner. A count of 1 gives just
            // the end point, 0 or less none.
            points.push_back(node->CurveStartPoint * (u * u) + here * (2 * t * u) + node->CurveEndPoint * (t * t));
        }
        // Run recognises the end of a curve by comparing the point with CurveEndPoint, so the last
        // sample is stored as that very value.
        if (n > 1) points.back() = node->CurveEndPoint;
    }
}

void CarPath::Restore(NodeScript& node) const { node.Speed = SingleSpeedForAllNodes ? SingleSpeed : OriginalSpeed; }

// Measures progress on the straight leg to waypoint k: 5 units away from the start of a 20 unit
// leg gives 0.25. A leg without length counts as finished, which avoids dividing by zero. Waypoint
// k must exist; Run has checked it before calling.
float CarPath::Fraction(std::size_t k, Vector3 origin) const {
    const Vector3 from = k > 0 && NodeAt(k - 1) ? Nodes[k - 1]->GetTransform().Position() : origin;
    const float total = Vector3::Distance(from, Nodes[k]->GetTransform().Position());
    if (total <= 0.f) return 1.f;
    return mathf::Clamp01(Vector3::Distance(GetTransform().Position(), from) / total);
}

// A repeat begins the next run in this same routine once the current one has
// taken its last point: starting it as a routine of its own would run its
// first step inside this one, and a run with nothing to wait for (a lap whose
// last waypoint lies on the first, a path within the threshold) would nest
// without end. A pass that never waited waits one physics step before the next.
Routine CarPath::Run() {
    const std::vector<Vector3> path = points;  // a repeat may rebuild nothing, but keep this run's copy
    for (bool again = true; again;) {
        again = false;
        bool waited = false;
        ++runsStarted_;
        const Vector3 origin = GetTransform().Position();
        std::size_t k = 0;
        for (std::size_t pointIndex = 0; pointIndex < path.size();) {
            const Vector3 point = path[pointIndex];
            NodeScript* node = NodeAt(k);
            // A missing waypoint ends the routine for good, repeats included.
            if (!node) co_return;
            bool stopping = false, starting = false;
            // Braking takes precedence: a smooth stop that follows another smooth stop slows down
            // and skips the gentle start.
            if (node->StopPoint && node->SmoothStopping) {
                stopping = true;
                OriginalSpeed = node->Speed;
            } else if (NodeScript* previous = k > 0 ? NodeAt(k - 1) : nullptr;
                       previous && previous->StopPoint && previous->SmoothStopping) {
                starting = true;
                OriginalSpeed = node->Speed;
                node->Speed = 2;
            }

            for (;;) {
                auto& t = GetTransform();
                // Tested before moving, so several closely spaced curve samples can be passed
                // without a wait between them.
                if (Vector3::Distance(t.Position(), point) <= NodeThreshold) break;
                const float dt = GetEngine().Time().fixedDeltaTime;
                t.SetPosition(Vector3::MoveTowards(t.Position(), point, dt * node->Speed));

                Vector3 aim = path[pointIndex];
                const Vector3 position = t.Position();
                bool turn = !(aim == position);
                // Standing exactly on the point leaves no direction to look along, so the next
                // point is used; if that coincides too, the rotation stays as it is.
                if (!turn && pointIndex + 1 < path.size()) {
                    aim = path[pointIndex + 1];
                    turn = !(aim == position);
                }
                if (turn)
                    t.SetRotation(Quaternion::Lerp(t.Rotation(),
                                                   Quaternion::LookRotation(aim - position, Vector3::Up()),
                                                   mathf::Clamp01(dt * RotationSpeed)));

                bool reached = false;
                if (stopping) {
                    const float r = Fraction(k, origin);
                    if (node->Speed > 0.05f) {
                        // Speed falls with the share covered: from 10, a quarter of the leg leaves
                        // 7.5. Once it is 0.05 or less the point counts as reached, as such a slow
                        // approach might never come within NodeThreshold.
                        node->Speed = OriginalSpeed * (1 - r);
                    } else {
                        Restore(*node);
                        reached = true;
                    }
                }
                if (starting) {
                    const float r = Fraction(k, origin);
                    if (node->Speed < OriginalSpeed) {
                        // Climbs from 2 to the original speed: with 12 and half the leg covered, 2
                        // + 10 * 0.5 gives 7.
                        node->Speed = 2 + (OriginalSpeed - 2) * r;
                    } else {
                        Restore(*node);
                        reached = true;
                    }
                }
                co_await WaitForPhysicsStep{};
                waited = true;
                if (reached) break;
                // The waypoint may have been destroyed during the wait, so it is looked up again
                // before the next step uses it.
                node = NodeAt(k);
                if (!node) co_return;
            }

            // Arriving within NodeThreshold leaves the loop before the braking branch restores the
            // speed. Without this the next lap would take the lowered speed as its original.
            if (stopping && node->Speed != OriginalSpeed) node->Speed = OriginalSpeed;
            ++pointIndex;
            // The waypoint cursor advances when the finished point is a waypoint's position or
            // curve end, so the samples in between keep the same k. It stays on the last index,
            // and the first match in the list decides the stop.
            for (std::size_t w = 0; w < Nodes.size(); ++w) {
                NodeScript* candidate = NodeAt(w);
                if (!candidate) continue;
                if (Nodes[w]->GetTransform().Position() == point || candidate->CurveEndPoint == point) {
                    if (k + 1 < Nodes.size()) ++k;
                    if (candidate->StopPoint) {
                        co_await WaitForSeconds(candidate->StopTime);
                        waited = true;
                    }
                    break;
                }
            }
            if (point == path.back() && Repeat) again = true;
        }
        if (again && !waited) co_await WaitForPhysicsStep{};
    }
}

}  // namespace velmora::game
