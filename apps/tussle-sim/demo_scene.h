#pragma once
// The simulator's small scene: a player that answers taps and swipes and
// keeps rounds, sending their analytics events.
#include <functional>

#include <velmora/platform/engine/engine.h>
#include "timeline.h"

namespace tussle_sim {

// How the scene's rounds run: their length, and what the session does between
// them (an ad); the next round starts once `busy` is false.
struct SceneHooks {
    std::function<double(int round)> roundSeconds;  // default: 5 s
    std::function<void(int round, bool won)> roundEnded;
    std::function<bool()> busy;
    std::function<void()> swiped;  // every swipe (the timeline shows the first few)
};

void BuildDemoScene(velmora::platform::engine::Engine& engine, Timeline& timeline, SceneHooks hooks = {});

// Scripted touches: pointer drags every 1.5 s of simulated time.
void ScriptInput(velmora::platform::engine::Engine& engine, double time, double frameSeconds);

}  // namespace tussle_sim
