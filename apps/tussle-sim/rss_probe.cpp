#include "rss_probe.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace tussle_sim {

long CurrentRssKilobytes() {
    std::FILE* f = std::fopen("/proc/self/status", "r");
    if (!f) return -1;
    long kb = -1;
    char line[256];
    while (std::fgets(line, sizeof line, f))
        if (std::strncmp(line, "VmRSS:", 6) == 0) {
            kb = std::strtol(line + 6, nullptr, 10);
            break;
        }
    std::fclose(f);
    return kb;
}

void RssProbe::Update(double simulatedSeconds) {
    if (every_ <= 0 || simulatedSeconds + 1e-9 < next_) return;
    samples_.push_back({next_, CurrentRssKilobytes()});
    next_ += every_;
}

void RssProbe::Finish(double simulatedSeconds) {
    if (every_ <= 0) return;
    if (samples_.empty() || samples_.back().seconds < simulatedSeconds - 1e-6)
        samples_.push_back({std::round(simulatedSeconds * 1000) / 1000, CurrentRssKilobytes()});
}

nlohmann::json RssProbe::Samples() const {
    auto out = nlohmann::json::array();
    for (const auto& s : samples_) out.push_back(nlohmann::json::array({s.seconds, s.kilobytes}));
    return out;
}

}  // namespace tussle_sim
