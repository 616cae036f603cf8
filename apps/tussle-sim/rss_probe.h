#pragma once
// Samples the simulator's resident memory (VmRSS of /proc/self/status) at
// fixed steps of simulated time, for the memory checks of the drills
// (--rss-every SECONDS). The samples go into the summary as "rss".
#include <nlohmann/json.hpp>

#include "packed_log.h"

namespace tussle_sim {

class RssProbe {
public:
    // every <= 0: off.
    explicit RssProbe(double every) : every_(every), next_(every) {}
    // Once a frame with the simulated time; samples when a step is passed.
    void Update(double simulatedSeconds);
    // The last sample at the end of the run.
    void Finish(double simulatedSeconds);
    bool Enabled() const { return every_ > 0; }
    // [[seconds, VmRSS kB, RssAnon kB], ...]
    nlohmann::json Samples() const;

private:
    void Add(double seconds);
    double every_, next_;
    // VmRSS and RssAnon in kB (int32 each) at their simulated millisecond
    PackedLog<8> samples_;
    std::int64_t lastMs_ = -1;
};

// A field of /proc/self/status in kB ("VmRSS", "RssAnon"); -1 when not readable.
long CurrentRssKilobytes(const char* field = "VmRSS");

}  // namespace tussle_sim
