#pragma once
#include <cstdint>

namespace velmora::platform::engine {

// Simulated time; it advances only when the host steps a frame.
struct Clock {
    double time = 0;                  // scaled game time at the start of this frame
    double unscaledTime = 0;          // real time of this frame
    double realTimeSinceStartUp = 0;  // real time since the engine started
    float deltaTime = 0;              // scaled duration of this frame (fixedDeltaTime inside a physics step)
    float unscaledDeltaTime = 0;
    float timeScale = 1;
    float fixedDeltaTime = 0.02f;
    float maximumDeltaTime = 0.3333333f;
    double fixedTime = 0;
    bool inFixedTimeStep = false;
    std::int64_t frameCount = 0;
};

}  // namespace velmora::platform::engine
