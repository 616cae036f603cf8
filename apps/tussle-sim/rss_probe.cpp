#include "rss_probe.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace tussle_sim {

long CurrentRssKilobytes(const char* field) {
    std::FILE* f = std::fopen("/proc/self/status", "r");
    if (!f) return -1;
    long kb = -1;
    const std::size_t n = std::strlen(field);
    char line[256];
    while (std::fgets(line, sizeof line, f))
        if (std::strncmp(line, field, n) == 0 && line[n] == ':') {
            kb = std::strtol(line + n + 1, nullptr, 10);
            break;
        }
    std::fclose(f);
    return kb;
}

void RssProbe::Update(double simulatedSeconds) {
    if (every_ <= 0 || simulatedSeconds + 1e-9 < next_) return;
    samples_.push_back({next_, CurrentRssKilobytes(), CurrentRssKilobytes("RssAnon")});
    next_ += every_;
}

void RssProbe::Finish(double simulatedSeconds) {
    if (every_ <= 0) return;
    if (samples_.empty() || samples_.back().seconds < simulatedSeconds - 1e-6)
        samples_.push_back(
            {std::round(simulatedSeconds * 1000) / 1000, CurrentRssKilobytes(), CurrentRssKilobytes("RssAnon")});
}

nlohmann::json RssProbe::Samples() const {
    auto out = nlohmann::json::array();
    for (const auto& s : samples_) out.push_back(nlohmann::json::array({s.seconds, s.kilobytes, s.anonymous}));
    return out;
}

}  // namespace tussle_sim
