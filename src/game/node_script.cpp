/*
 * Computes a waypoint's curve ends and links the waypoint into its path. When the CarPath on Car
 * does not list it yet, Start points both neighbours back at it and refills the path's list from
 * the children of NodeParent, in child order.
 */
#include <velmora/game/node_script.h>

#include <algorithm>

#include <velmora/game/car_path.h>

namespace velmora::game {

using platform::engine::Vector3;

namespace {

// The cap keeps the result from passing `to`: a distance of 2 toward a point 1.5 away gives that
// point. Coinciding points return `from`, avoiding a division by zero.
Vector3 Toward(Vector3 from, Vector3 to, float distance) {
    const Vector3 d = to - from;
    const float length = d.Magnitude();
    if (length <= 0.f) return from;
    return from + d / length * std::min(distance, length);
}

}  // namespace

void NodeScript::ComputeCurvePoints() {
    const Vector3 here = GetTransform().Position();
    CurveStartPoint = BefNode ? Toward(here, BefNode->GetTransform().Position(), EntryDistance) : here;
    CurveEndPoint = AftNode ? Toward(here, AftNode->GetTransform().Position(), ExitDistance) : here;
}

void NodeScript::Start() {
    ThisNodeClass = {&GetSceneObject(), Speed};
    CarPath* path = Car ? Car->GetComponent<CarPath>() : nullptr;
    if (!path) return;
    // A waypoint already listed leaves the links and the list untouched.
    if (std::find(path->Nodes.begin(), path->Nodes.end(), &GetSceneObject()) != path->Nodes.end()) return;
    if (BefNode)
        if (auto* before = BefNode->GetComponent<NodeScript>(); before && before->AftNode != &GetSceneObject())
            before->AftNode = &GetSceneObject();
    if (AftNode)
        if (auto* after = AftNode->GetComponent<NodeScript>(); after && after->BefNode != &GetSceneObject())
            after->BefNode = &GetSceneObject();
    // Without a parent there is nothing to refill the list from: keep it.
    if (!path->NodeParent) return;
    path->Nodes.clear();
    for (auto* child : path->NodeParent->GetTransform().Children()) path->Nodes.push_back(&child->GetSceneObject());
}

}  // namespace velmora::game
