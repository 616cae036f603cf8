/*
 * Drives a car along waypoints on the headless engine and checks the path CarPath computes, the
 * speeds it uses and where the car is after a number of steps. Build turns a table of NodeSpec
 * rows into scene objects with linked NodeScript components and a car carrying CarPath. The path
 * is worked out once frames run, so a test can still change fields between Build and its first
 * Step. After that it advances frame by frame and reads the car's position, the node speeds and
 * the run counters.
 */
#include <velmora/game/car_path.h>

#include <gtest/gtest.h>

#include "engine_harness.h"
#include <velmora/game/node_script.h>
#include <velmora/platform/engine/engine.h>

namespace velmora::game {
namespace {

using platform::engine::SceneObject;
using platform::engine::Vector3;

// One waypoint as a test writes it. The default speed of 15 lies in a band that leaves the turn
// rate and threshold as they were set.
struct NodeSpec {
    Vector3 position;
    float speed = 15;
    bool curve = false;
    bool stop = false;
    bool smooth = false;
    float stopTime = 1;
};

// A car at the first waypoint and its waypoints as children of one parent;
// one physics step per frame.
class CarPathTest : public ::testing::Test {
protected:
    CarPath* Build(const std::vector<NodeSpec>& layout, bool repeat = true) {
        E().SetFixedDeltaTime(kStep);
        auto* parent = E().CreateSceneObject("Path");
        // All waypoint objects must exist before the second loop, which links each one to its
        // successor as well as its predecessor.
        for (std::size_t i = 0; i < layout.size(); ++i) {
            auto* n = E().CreateSceneObject("Node" + std::to_string(i));
            n->GetTransform().SetParent(&parent->GetTransform());
            n->GetTransform().SetPosition(layout[i].position);
            nodes.push_back(n);
        }
        car = E().CreateSceneObject("Car");
        // An empty layout has no first waypoint to take a position from.
        if (!layout.empty()) car->GetTransform().SetPosition(layout[0].position);
        auto* path = car->AddComponent<CarPath>();
        path->NodeParent = parent;
        path->Repeat = repeat;
        for (std::size_t i = 0; i < layout.size(); ++i) {
            auto* s = nodes[i]->AddComponent<NodeScript>();
            s->Speed = layout[i].speed;
            s->CurvePoint = layout[i].curve;
            s->StopPoint = layout[i].stop;
            s->SmoothStopping = layout[i].smooth;
            s->StopTime = layout[i].stopTime;
            s->Car = car;
            // The first waypoint has no predecessor and the last no successor; those links stay
            // null.
            s->BefNode = i > 0 ? nodes[i - 1] : nullptr;
            s->AftNode = i + 1 < layout.size() ? nodes[i + 1] : nullptr;
            path->Nodes.push_back(nodes[i]);
        }
        // Runs after the loop so that every waypoint is already placed and linked to both
        // neighbours.
        for (auto* n : nodes) n->GetComponent<NodeScript>()->ComputeCurvePoints();
        return path;
    }
    NodeScript* Node(std::size_t i) { return nodes[i]->GetComponent<NodeScript>(); }
    Vector3 CarAt() const { return car->GetTransform().Position(); }
    void Step(int n = 1) { engine.Frames(n, kStep); }
    platform::engine_headless::HeadlessEngine& E() { return engine.Engine(); }

    // 50 steps a second: a car at speed 10 moves 0.2 units per step, at 20 it moves 0.4.
    static constexpr float kStep = 0.02f;
    testing::EngineHarness engine;
    std::vector<SceneObject*> nodes;
    SceneObject* car = nullptr;
};

struct BandCase {
    const char* name;
    float speed;
    float rotation;
    float threshold;
};

// Takes its parameter through WithParamInterface because CarPathTest already derives from Test;
// TestWithParam would bring in that base a second time.
class SpeedBands : public CarPathTest, public ::testing::WithParamInterface<BandCase> {};

TEST_P(SpeedBands, AverageSpeedPicksTurnRateAndThreshold) {
    const auto& c = GetParam();
    // Both waypoints have the same speed, so their average is exactly the speed of the row.
    auto* path = Build({{{0, 0, 0}, c.speed}, {{10, 0, 0}, c.speed}});
    Step();
    EXPECT_FLOAT_EQ(path->RotationSpeed, c.rotation);
    EXPECT_FLOAT_EQ(path->NodeThreshold, c.threshold);
    EXPECT_EQ(path->NodesProperties.size(), 2u);
}

// Eleven and twelve sit on either side of a band edge: 11 lowers the turn rate to 30, while 12
// leaves 50 and 0.25 alone. The threshold does not simply grow with speed: it is 2.75 at 250 but
// 2.5 at 300.
INSTANTIATE_TEST_SUITE_P(Cases, SpeedBands,
                         ::testing::Values(BandCase{"DefaultKeepsSettings", 15, 50, 0.25f},
                                           BandCase{"Eleven", 11, 30, 0.35f}, BandCase{"TwelveKeeps", 12, 50, 0.25f},
                                           BandCase{"Twenty", 20, 100, 0.95f}, BandCase{"Fifty", 50, 120, 1.35f},
                                           BandCase{"OneFifty", 150, 150, 1.55f}, BandCase{"TwoFifty", 250, 250, 2.75f},
                                           BandCase{"ThreeHundred", 300, 350, 2.5f}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CarPathTest, RoundedCornerAddsSamplesEndingAtTheCurveEnd) {
    auto* path = Build({{{0, 0, 0}}, {{10, 0, 0}, 15, true}, {{10, 0, 10}}});
    Step();
    // 102 points are the first waypoint, 100 curve samples in place of the corner, and the last
    // waypoint. The curve starts 2 units before the corner at (8, 0, 0) and ends 2 units after it
    // at (10, 0, 2).
    ASSERT_EQ(path->points.size(), 102u);
    EXPECT_TRUE(path->points[1] == Vector3(8, 0, 0));
    EXPECT_TRUE(path->points[100] == Vector3(10, 0, 2));
    // Halfway along a quadratic curve with the corner as control point, x = 8/4 + 10/2 + 10/4 =
    // 9.5 and z = 2/4 = 0.5. The tolerance is there because sample 50 need not fall exactly
    // halfway.
    EXPECT_TRUE(path->points[50] == Vector3(9.5f, 0, 0.5f) ||
                Vector3::Distance(path->points[50], {9.5f, 0, 0.5f}) < 0.05f);
    // The car follows the curve, cutting the corner.
    bool cutCorner = false;
    for (int i = 0; i < 200; ++i) {
        Step();
        const Vector3 p = CarAt();
        // The box lies strictly inside the corner: a car keeping to the straight legs has z = 0 on
        // the first and x = 10 on the second, and misses it.
        if (p.x > 8.5f && p.x < 9.9f && p.z > 0.1f && p.z < 1.9f) cutCorner = true;
    }
    EXPECT_TRUE(cutCorner);
}

TEST_F(CarPathTest, TooFewNodesStaysPut) {
    Build({{{4, 0, 4}}});
    // Moves the car off the waypoint, so that staying put differs from being placed on the first
    // node.
    car->GetTransform().SetPosition({1, 0, 1});
    Step(10);
    EXPECT_FALSE(E().GetConsole().Find("Too few nodes to follow").empty());
    EXPECT_TRUE(CarAt() == Vector3(1, 0, 1));
}

TEST_F(CarPathTest, StopWaitsItsTimeAtFullSpeed) {
    Build({{{0, 0, 0}, 10}, {{5, 0, 0}, 10, false, true, false, 1.0f}, {{10, 0, 0}, 10}}, false);
    int arrival = 0;
    float lastStep = 0;
    for (int i = 1; i < 100 && arrival == 0; ++i) {
        const float before = CarAt().x;
        Step();
        // The window is 0.5 wide and a step is 0.2 long, so the car cannot jump over it. The loop
        // ends with lastStep holding the step that entered it.
        if (CarAt().x > 4.6f && CarAt().x < 5.1f) arrival = i;
        lastStep = CarAt().x - before;
    }
    ASSERT_GT(arrival, 0);
    EXPECT_NEAR(lastStep, 10 * kStep, 1e-4);  // no slow-down
    const float held = CarAt().x;
    Step(45);  // 0.9 s
    EXPECT_FLOAT_EQ(CarAt().x, held);
    // 45 + 15 steps make 1.2 s, past the stop of 1 s, so the car must be moving again.
    Step(15);
    EXPECT_GT(CarAt().x, held);
}

TEST_F(CarPathTest, WithoutRepeatStopsAtTheLastPoint) {
    auto* path = Build({{{0, 0, 0}, 20}, {{6, 0, 0}, 20}, {{6, 0, 6}, 20}}, false);
    // 200 steps at 0.4 units would cover 80, far more than the 12 units of this path.
    Step(200);
    EXPECT_LT(Vector3::Distance(CarAt(), {6, 0, 6}), path->NodeThreshold + 1e-4f);
    const Vector3 end = CarAt();
    Step(100);
    EXPECT_TRUE(CarAt() == end);
    EXPECT_EQ(path->RunsStarted(), 1);
    EXPECT_EQ(E().RunningRoutineCount(), 0u);
}

TEST_F(CarPathTest, RepeatStartsAgainFromTheFirstPoint) {
    auto* path = Build({{{0, 0, 0}, 20}, {{6, 0, 0}, 20}});
    // The 6 units take about 15 steps at 0.4 each, so 40 steps are enough for a second run to
    // begin.
    Step(40);
    EXPECT_GE(path->RunsStarted(), 2);
    bool backNearStart = false;
    // Looks after each step, because the car is near the start for a short part of a lap only.
    for (int i = 0; i < 60; ++i) {
        Step();
        backNearStart |= CarAt().x < 1;
    }
    EXPECT_TRUE(backNearStart);
}

struct LapCase {
    const char* name;
    std::vector<NodeSpec> layout;
};

class RepeatingLaps : public CarPathTest, public ::testing::WithParamInterface<LapCase> {};

// Each repeat continues the one routine: however little a lap gives to wait
// for, runs never pile up, and at most one new run begins per physics step.
TEST_P(RepeatingLaps, RepeatNeverNestsARun) {
    auto* path = Build(GetParam().layout);
    for (int i = 1; i <= 50; ++i) {
        Step();
        // Exactly one: a second routine would mean nested runs, and none would mean that repeating
        // had ended.
        ASSERT_EQ(E().RunningRoutineCount(), 1u) << "step " << i;
        // The bound allows the first run plus one new run for each of the i steps so far.
        ASSERT_LE(path->RunsStarted(), i + 1) << "step " << i;
    }
    EXPECT_GE(path->RunsStarted(), 2);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RepeatingLaps,
    ::testing::Values(LapCase{"LastWaypointOnTheFirst", {{{0, 0, 0}, 20}, {{6, 0, 0}, 20}, {{0, 0, 0}, 20}}},
                      LapCase{"TwoWaypointsOnOneSpot", {{{0, 0, 0}, 15}, {{0, 0, 0}, 15}}},
                      LapCase{"PathWithinTheThreshold", {{{0, 0, 0}, 15}, {{0.1f, 0, 0}, 15}, {{0, 0, 0.1f}, 15}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CarPathTest, SmoothStopSlowsDownAndStartsSlowly) {
    auto* path = Build({{{0, 0, 0}, 10}, {{10, 0, 0}, 10, false, true, true, 0.2f}, {{20, 0, 0}, 10}}, false);
    std::vector<float> steps;
    float minStopSpeed = 10;
    // The limit of 1000 steps ends the loop if the car stalls before the stop; the assertion below
    // then reports it.
    while (CarAt().x < 9.5f && steps.size() < 1000) {
        const float before = CarAt().x;
        Step();
        steps.push_back(CarAt().x - before);
        // Braking lowers the Speed field of the stop node itself, so its smallest value is tracked
        // here and its return to 10 is checked later.
        minStopSpeed = std::min(minStopSpeed, Node(1)->Speed);
    }
    ASSERT_LT(steps.size(), 1000u);
    // An early step serves as the measure of normal driving.
    EXPECT_LT(steps.back(), steps[2] / 2);  // slower near the stop
    EXPECT_LT(minStopSpeed, 1.f);
    Step(60);                             // arrives, waits 0.2 s, leaves
    EXPECT_FLOAT_EQ(Node(1)->Speed, 10);  // restored
    EXPECT_GT(CarAt().x, 10.f);
    EXPECT_LT(Node(2)->Speed, 10.f);  // ramping up from 2
    EXPECT_GE(Node(2)->Speed, 2.f);
    EXPECT_EQ(path->OriginalSpeed, 10.f);
}

TEST_F(CarPathTest, ReversedPathStartsFromTheLastWaypoint) {
    auto* path = Build({{{0, 0, 0}}, {{5, 0, 0}}});
    // Set after Build but before the first step, in time for the point list to be built from the
    // other end.
    path->ReverseDirections = true;
    Step();
    ASSERT_EQ(path->points.size(), 2u);
    EXPECT_TRUE(path->points[0] == Vector3(5, 0, 0));
}

TEST_F(CarPathTest, EditorSampleAndMoveToStart) {
    auto* path = Build({{{2, 0, 3}}, {{5, 0, 0}}});
    car->GetTransform().SetEulerAngles({0, 45, 0});
    path->SampleRotation();
    // Position and angles are both changed, so the values checked below can only come from MTSP
    // and the rotation sampled earlier.
    car->GetTransform().SetPosition({9, 9, 9});
    car->GetTransform().SetEulerAngles({0, 0, 0});
    path->MTSP();
    EXPECT_TRUE(CarAt() == Vector3(2, 0, 3));
    EXPECT_NEAR(car->GetTransform().EulerAngles().y, 45, 1e-3);
}

}  // namespace
}  // namespace velmora::game
