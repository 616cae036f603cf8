#pragma once
// One waypoint of a CarPath: a plain corner, a rounded corner (CurvePoint)
// or a stop, with the speed used on the way to it.
#include <velmora/game/node_list_class.h>
#include <velmora/platform/engine/scene_object.h>

namespace velmora::game {

class NodeScript : public platform::engine::Behaviour {
public:
    bool CurvePoint = false;
    bool StopPoint = false;
    bool SmoothStopping = false;
    float StopTime = 1;
    float EntryDistance = 2;
    float ExitDistance = 2;
    float Speed = 15;
    platform::engine::SceneObject* BefNode = nullptr;
    platform::engine::SceneObject* AftNode = nullptr;
    platform::engine::Vector3 CurveStartPoint;
    platform::engine::Vector3 CurveEndPoint;
    platform::engine::SceneObject* Car = nullptr;
    NodeListClass ThisNodeClass;

    // Scene editing: the curve's ends, EntryDistance toward BefNode and
    // ExitDistance toward AftNode, never past them.
    void ComputeCurvePoints();

protected:
    void Start() override;
};

}  // namespace velmora::game
