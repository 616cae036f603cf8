#pragma once
// The simulator's small scene: a player that answers taps and keeps rounds.
#include "platform/engine/engine.h"
#include "timeline.h"

namespace tussle_sim {

void BuildDemoScene(velmora::platform::engine::Engine& engine, Timeline& timeline);

// Scripted touches: a tap at each listed second of simulated time.
void ScriptInput(velmora::platform::engine::Engine& engine, double time, double frameSeconds);

}  // namespace tussle_sim
