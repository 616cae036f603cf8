#pragma once
// The simulator's small scene: a player that answers taps and swipes and
// keeps rounds, sending their analytics events.
#include "platform/engine/engine.h"
#include "timeline.h"

namespace tussle_sim {

void BuildDemoScene(velmora::platform::engine::Engine& engine, Timeline& timeline);

// Scripted touches: pointer drags every 1.5 s of simulated time.
void ScriptInput(velmora::platform::engine::Engine& engine, double time, double frameSeconds);

}  // namespace tussle_sim
