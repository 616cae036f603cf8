#pragma once
// The analytics events log of the simulated vendor SDK (one JSON object a
// line), read once at the end of a session for every part of the summary.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace tussle_sim {

struct LoggedEvent {
    std::uintmax_t offset = 0;        // where its line starts in the file
    bool empty = false;               // an empty line
    bool object = false;              // the line is a JSON object
    std::optional<std::string> name;  // its "name", when that is a text
    nlohmann::json consent;           // its "consent" (null when absent)
    double t = -1;                    // its "t" (simulated seconds), -1 when absent
};

// Every line of the log, in order (none when it cannot be read).
std::vector<LoggedEvent> ReadEventsLog(const std::filesystem::path& log);

}  // namespace tussle_sim
