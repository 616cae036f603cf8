#pragma once
// Populations of players: many independent sessions, each a child process
// (the engine, the registry and the logger are process-wide), a few at a
// time, aggregated into one summary. Shards of a population are merged
// into the same summary.
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli.h"

namespace tussle_sim {

// Runs one child session from its command line (argv[0] is the program);
// returns its exit code.
using SessionMain = std::function<int(int argc, char** argv)>;

// The players of `opt` (its shard of them) played, nothing printed: the
// population summary, or `error` when none could start.
struct PopulationRun {
    nlohmann::json population;
    double wall = 0;
    std::size_t played = 0;
    int jobs = 0;
    std::vector<std::string> failures;
    std::string error;
};
PopulationRun PlayPopulation(const Options& opt, const char* argv0, SessionMain session);

// Runs the players of `opt` (its shard of them); returns the exit code.
// Each session is a fork of this process that runs `session` (the program
// is loaded once, not once per session); where forking is not safe (this
// process has other threads) each session is this program started anew.
int RunPopulation(const Options& opt, const char* argv0, SessionMain session);
// `merge FILES... [--json FILE] [--report FILE]`; argv[0] is "merge".
int RunMerge(int argc, char** argv);

}  // namespace tussle_sim
