#pragma once
// The HTML reports of a session, a population and a comparison: one
// self-contained page each (inline SVG and CSS, no script, nothing loaded),
// made for reading: plots with legends, labelled axes and ticks, tables;
// the JSON itself stays in --json.
#include <string>

#include <nlohmann/json.hpp>

namespace tussle_sim {

std::string SessionReportHtml(const nlohmann::json& session);
std::string PopulationReportHtml(const nlohmann::json& population);
std::string CompareReportHtml(const nlohmann::json& compare);

}  // namespace tussle_sim
