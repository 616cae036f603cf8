#pragma once
// --startup-profile: where the time goes from the process start to the first
// ad request. Phases are marked with the wall time since the process
// started and the simulated frame and time they fell on; the registry's
// services are timed one by one from what the SDK's observers hear.
//
// Wall times are never part of the summary (it holds only what the seed
// decides); the profile is printed on its own.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <velmora/platform/engine/clock.h>

namespace tussle_sim {

class StartupProfile {
public:
    using WallClock = std::chrono::steady_clock;
    static constexpr const char* kHouseRequest = "first ad request: house-ad queue (Fenn)";
    static constexpr const char* kMediationRequest = "first ad request: mediation load";

    // The process start: main() sets it first thing.
    static void SetProcessStart(WallClock::time_point start);

    explicit StartupProfile(bool enabled) : enabled_(enabled) {}
    bool Enabled() const { return enabled_; }
    // The simulated clock the marks read (the engine's, once it exists).
    void UseClock(const velmora::platform::engine::Clock* clock) { clock_ = clock; }

    // A phase reached now; a phase already marked keeps its first time.
    // Phases of the end of the session (`ending`) are listed apart.
    void Mark(const std::string& phase, bool ending = false);
    bool Marked(const std::string& phase) const;
    // The registry starts a service and hears back from it.
    void ServiceStarting(const std::string& service);
    void ServiceStarted(const std::string& service);
    // The first ad request reached a network (house queue and mediation load both seen).
    bool Complete() const;

    // The table of phases and of the registry's services.
    void Print(std::FILE* out, bool coldDataDirectory) const;

    // The marks as (phase, wall ms, frame, simulated s), in order.
    struct Entry {
        std::string phase;
        double wallMs;
        std::int64_t frame;
        double simulatedSeconds;
        bool ending = false;
    };
    std::vector<Entry> Entries() const;

private:
    struct Service {
        std::string name;
        double startMs = -1, doneMs = -1;
        std::int64_t startFrame = 0, doneFrame = 0;
    };
    Entry Now(const std::string& phase) const;
    void MarkLocked(const std::string& phase, bool ending = false);

    bool enabled_;
    const velmora::platform::engine::Clock* clock_ = nullptr;
    mutable std::mutex m_;
    std::vector<Entry> entries_;
    std::vector<Service> services_;
};

}  // namespace tussle_sim
