#pragma once
// `tussle-sim compare`: one population (the same seeds and player profile)
// played under two or more remote tables or backend profiles, paired by
// seed. Every figure of the summary is compared per player against the
// first arm: both means, their difference and a 95 % bootstrap interval of
// the paired difference (players resampled, seeded). A difference whose
// interval keeps away from zero is marked. Paired seeds replay identically,
// so the same table twice gives differences of exactly 0, none marked.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "population.h"
#include "summary.h"

namespace tussle_sim {

// `compare --players N --remote A.json --remote B.json [options]`; argv[0] is "compare".
int RunCompare(int argc, char** argv, const char* argv0, SessionMain session);

// A summary `compare --json` wrote (a shard of one or the whole).
bool IsCompareSummary(const Json& summary);
// Joins compare shards (`merge`): each arm's shards as a population, then
// the comparison again. False with `error` when they do not belong together.
bool MergeCompareShards(const std::vector<Json>& shards, Json& merged, std::string& error);
// `merge` of compare shards: prints the comparison, writes --json/--report; the exit code.
int MergeCompare(const std::vector<Json>& shards, const std::string& jsonFile, const std::string& reportFile);

// The figures of the arms' populations compared with the first arm.
Json CompareArms(const Json& arms, std::uint32_t seed);
void PrintComparison(std::FILE* out, const Json& compare);

// The paired difference's mean and its percentile bootstrap interval
// (`resamples` means of players drawn with replacement, from `seed`).
struct PairedDifference {
    double mean = 0, low = 0, high = 0;
};
PairedDifference BootstrapDifference(const std::vector<double>& differences, int resamples, std::uint64_t seed);

}  // namespace tussle_sim
