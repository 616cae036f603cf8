#pragma once
// The summaries of a session and of a population of sessions: built as JSON
// (what --json writes and `tussle-sim merge` reads), printed as a table and
// written as a self-contained HTML report with inline SVG plots.
//
// A summary holds only what the seed decides: two runs with the same seed
// give the same JSON (wall time is printed, never stored).
#include <cstdio>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace tussle_sim {

using Json = nlohmann::json;

// Ad counts by kind and source from the session's records.
Json AdTable(const Json& records);

// The table printed at the end of a session.
void PrintSessionSummary(std::FILE* out, const Json& session);
// The aggregate of a population: per-session distributions and totals.
Json Aggregate(const Json& population);
void PrintPopulationSummary(std::FILE* out, const Json& population);

// Combines shard summaries of one population; false with `error` when they
// do not belong together (other population, overlapping players).
bool MergeShards(const std::vector<Json>& shards, Json& merged, std::string& error);

// HTML with the summary and the plots (session: the ads over time;
// population: histograms of ads per session).
std::string SessionReport(const Json& session);
std::string PopulationReport(const Json& population);

bool WriteText(const std::string& path, const std::string& text, std::string& error);
// A summary as JSON text: bytes that are not UTF-8 (a garbage answer quoted
// in a failure) are written as U+FFFD instead of stopping the dump.
inline std::string DumpJson(const Json& json) {
    return json.dump(1, ' ', false, Json::error_handler_t::replace) + "\n";
}

}  // namespace tussle_sim
