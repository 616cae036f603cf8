/*
 * Records named start-up phases and registry service timings, then prints them as a table. Wall
 * times count from one process-wide start point; frames and simulated seconds come from the clock
 * given to UseClock. Marks and services share one non-recursive mutex, so code already holding it
 * calls MarkLocked, while Mark, Marked and Complete take it themselves. Service timing stops once
 * both ad-request phases are marked.
 */
#include "startup_profile.h"

#include <algorithm>

namespace tussle_sim {

namespace {

// Falls back to the moment of first use when SetProcessStart was not called. The value has no
// lock, so set it before other threads start marking.
StartupProfile::WallClock::time_point& ProcessStart() {
    static StartupProfile::WallClock::time_point start = StartupProfile::WallClock::now();
    return start;
}

constexpr std::string_view kHouseRequest = StartupProfile::kHouseRequest;
constexpr std::string_view kMediationRequest = StartupProfile::kMediationRequest;

}  // namespace

void StartupProfile::SetProcessStart(WallClock::time_point start) { ProcessStart() = start; }

// Reads only the clocks, so it can run with or without the mutex held. With no simulated clock
// yet, frame and simulated time are 0.
StartupProfile::Entry StartupProfile::Now(const std::string& phase) const {
    const double ms = std::chrono::duration<double, std::milli>(WallClock::now() - ProcessStart()).count();
    return {phase, ms, clock_ ? clock_->frameCount : 0, clock_ ? clock_->realTimeSinceStartUp : 0};
}

void StartupProfile::MarkLocked(const std::string& phase, bool ending) {
    for (const auto& e : entries_)
        if (e.phase == phase) return;
    entries_.push_back(Now(phase));
    entries_.back().ending = ending;
}

void StartupProfile::Mark(const std::string& phase, bool ending) {
    if (!enabled_) return;
    std::lock_guard lock(m_);
    MarkLocked(phase, ending);
}

bool StartupProfile::Marked(const std::string& phase) const {
    std::lock_guard lock(m_);
    return std::any_of(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.phase == phase; });
}

bool StartupProfile::Complete() const {
    return Marked(std::string(kHouseRequest)) && Marked(std::string(kMediationRequest));
}

void StartupProfile::ServiceStarting(const std::string& name) {
    // Complete() locks the mutex itself, so it must be asked before the lock below; the other
    // order would deadlock.
    if (!enabled_ || Complete()) return;
    std::lock_guard lock(m_);
    // Runs for every service, but only the first call adds the phase.
    MarkLocked("registry: first service starts");
    const auto now = Now(name);
    // A doneMs of -1 means the service has not finished; ServiceStarted and Print both test for
    // it.
    services_.push_back({name, now.wallMs, -1, now.frame, 0});
}

void StartupProfile::ServiceStarted(const std::string& name) {
    if (!enabled_ || Complete()) return;
    std::lock_guard lock(m_);
    // Searches newest first, so a name started twice closes its latest open start. A finish with
    // no open start changes nothing.
    for (auto it = services_.rbegin(); it != services_.rend(); ++it)
        if (it->name == name && it->doneMs < 0) {
            const auto now = Now(name);
            it->doneMs = now.wallMs;
            it->doneFrame = now.frame;
            break;
        }
}

std::vector<StartupProfile::Entry> StartupProfile::Entries() const {
    std::lock_guard lock(m_);
    return entries_;
}

void StartupProfile::Print(std::FILE* out, bool cold) const {
    std::lock_guard lock(m_);
    // Sorts a copy, which leaves the recorded order for Entries().
    auto entries = entries_;
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry& a, const Entry& b) { return a.wallMs < b.wallMs; });
    std::fprintf(out, "\nStart-up profile (%s data directory)\n", cold ? "cold" : "warm");
    std::fprintf(out, "  %-58s %10s %10s %7s %9s\n", "phase", "wall ms", "+ms", "frame", "sim s");
    // From 0, the first "+ms" equals its wall time: marks at 120 and 200 ms show 120 and 80.
    double previous = 0;
    bool endingShown = false;
    for (const auto& e : entries) {
        if (e.ending && !endingShown) {
            endingShown = true;
            std::fprintf(out, "  %-58s\n", "... the session's frames ...");
        }
        std::fprintf(out, "  %-58s %10.2f %10.2f %7lld %9.3f\n", e.phase.c_str(), e.wallMs, e.wallMs - previous,
                     static_cast<long long>(e.frame), e.simulatedSeconds);
        previous = e.wallMs;
    }
    if (services_.empty()) return;
    std::fprintf(out, "  %-58s %10s %10s %7s\n", "registry services, in start order", "start ms", "took ms", "frames");
    // Sums finished services only; services that overlap in time each add their full duration.
    double total = 0;
    for (const auto& s : services_) {
        char took[32] = "not done", frames[32] = "-";
        if (s.doneMs >= 0) {
            total += s.doneMs - s.startMs;
            std::snprintf(took, sizeof took, "%.2f", s.doneMs - s.startMs);
            std::snprintf(frames, sizeof frames, "%lld", static_cast<long long>(s.doneFrame - s.startFrame));
        }
        std::fprintf(out, "    %-56s %10.2f %10s %7s\n", s.name.c_str(), s.startMs, took, frames);
    }
    std::fprintf(out, "    %-56s %10s %10.2f\n", "all services", "", total);
}

}  // namespace tussle_sim
