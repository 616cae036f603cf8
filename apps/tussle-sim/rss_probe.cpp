/*
 * Reads memory figures from the process status text and keeps them as packed pairs stamped with
 * simulated time. Update takes the samples at regular steps, Finish adds a closing one, and
 * Samples unpacks them in the order Add packed them.
 */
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
    // The colon test keeps a field from matching a longer name that merely starts with it.
    while (std::fgets(line, sizeof line, f))
        if (std::strncmp(line, field, n) == 0 && line[n] == ':') {
            kb = std::strtol(line + n + 1, nullptr, 10);
            break;
        }
    std::fclose(f);
    return kb;
}

void RssProbe::Add(double seconds) {
    const std::int32_t kb[2] = {static_cast<std::int32_t>(CurrentRssKilobytes()),
                                static_cast<std::int32_t>(CurrentRssKilobytes("RssAnon"))};
    PackedLog<8>::Payload bytes;
    std::memcpy(bytes.data(), kb, sizeof kb);
    lastMs_ = std::llround(seconds * 1000);
    samples_.Append(lastMs_, bytes);
}

void RssProbe::Update(double simulatedSeconds) {
    if (every_ <= 0 || simulatedSeconds + 1e-9 < next_) return;
    // Stamped with the step, not the frame: with a step of 10, a frame at 10.02 records 10. A call
    // takes one sample at most, so a long jump is caught up over later calls.
    Add(next_);
    next_ += every_;
}

void RssProbe::Finish(double simulatedSeconds) {
    if (every_ <= 0) return;
    // Skipped when the last sample already lies at the end, compared in whole milliseconds.
    if (samples_.Empty() || lastMs_ < std::llround(simulatedSeconds * 1000)) Add(simulatedSeconds);
}

nlohmann::json RssProbe::Samples() const {
    auto out = nlohmann::json::array();
    samples_.ForEach([&](std::int64_t ms, const PackedLog<8>::Payload& bytes) {
        std::int32_t kb[2];
        std::memcpy(kb, bytes.data(), sizeof kb);
        out.push_back(nlohmann::json::array({ms / 1000.0, kb[0], kb[1]}));
    });
    return out;
}

}  // namespace tussle_sim
