/*
 * Turns the log into one entry per line, keeping malformed lines as entries with object false so
 * that positions still match the file.
 */
#include "events_log.h"

#include <fstream>

namespace tussle_sim {

std::vector<LoggedEvent> ReadEventsLog(const std::filesystem::path& log) {
    std::vector<LoggedEvent> events;
    std::ifstream in(log);
    std::uintmax_t offset = 0;
    // The step also runs after continue. A 10-byte line puts the next offset at 11, counting the
    // newline getline removed.
    for (std::string line; std::getline(in, line); offset += line.size() + 1) {
        LoggedEvent& e = events.emplace_back();
        e.offset = offset;
        e.empty = line.empty();
        if (e.empty) continue;
        const auto event = nlohmann::json::parse(line, nullptr, false);
        if (event.is_discarded() || !event.is_object()) continue;
        e.object = true;
        if (auto it = event.find("name"); it != event.end() && it->is_string()) e.name = it->get<std::string>();
        if (auto it = event.find("consent"); it != event.end()) e.consent = *it;
        if (auto it = event.find("t"); it != event.end() && it->is_number()) e.t = it->get<double>();
    }
    return events;
}

}  // namespace tussle_sim
