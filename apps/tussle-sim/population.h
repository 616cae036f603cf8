#pragma once
// Populations of players: many independent sessions, each a child process
// (the engine, the registry and the logger are process-wide), a few at a
// time, aggregated into one summary. Shards of a population are merged
// into the same summary.
#include "cli.h"

namespace tussle_sim {

// Runs the players of `opt` (its shard of them); returns the exit code.
int RunPopulation(const Options& opt, const char* argv0);
// `merge FILES... [--json FILE] [--report FILE]`; argv[0] is "merge".
int RunMerge(int argc, char** argv);

}  // namespace tussle_sim
