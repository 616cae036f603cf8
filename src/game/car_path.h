#pragma once
// Drives the object along waypoints (children carrying NodeScript): plain
// corners, rounded corners sampled as quadratic curves, and stops with an
// optional smooth slow-down and start. The run moves once per physics step.
//
// A first waypoint that is a smooth stop has no previous waypoint: its
// slow-down is measured from where the vehicle stood when the run began.
#include <string_view>
#include <vector>

#include <velmora/game/node_list_class.h>
#include <velmora/game/node_script.h>
#include <velmora/platform/engine/scene_object.h>
#include <velmora/support/routine.h>

namespace velmora::game {

class CarPath : public platform::engine::Behaviour {
public:
    static constexpr std::string_view kTooFewNodes = "Too few nodes to follow";

    std::vector<platform::engine::SceneObject*> Nodes;
    std::vector<NodeListClass> NodesProperties;
    float RotationSpeed = 50;
    int NumberOfTurnPoints = 100;
    float NodeThreshold = 0.25f;
    bool Repeat = true;
    bool ReverseDirections = false;
    bool SingleSpeedForAllNodes = false;
    float SingleSpeed = 0;
    platform::engine::SceneObject* NodeParent = nullptr;
    std::vector<platform::engine::Vector3> points;
    platform::engine::Quaternion SampledRotation;
    float OriginalSpeed = 0;

    // Editor operations.
    void SampleRotation();
    void MTSP();

    // How many runs have started (each repeat is a new run).
    int RunsStarted() const { return runsStarted_; }

protected:
    void Start() override;

private:
    NodeScript* NodeAt(std::size_t k) const;
    void ApplySpeedBand();
    void BuildPoints();
    Routine Run();
    void Restore(NodeScript& node) const;
    float Fraction(std::size_t k, platform::engine::Vector3 origin) const;
    int runsStarted_ = 0;
};

}  // namespace velmora::game
