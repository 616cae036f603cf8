#pragma once
// Hostile answers of the embedded backend, for drills: each route the
// profile names answers with the failure instead of its normal answer (for
// the share of requests the rate gives). The long ones (stalls, trickled and
// endless bodies) end when the client hangs up, or after their bound.
#include <cstdint>
#include <mutex>
#include <random>
#include <set>
#include <string>

namespace httplib {
struct Response;
}

namespace tussle_sim {

enum class HostileMode {
    None,
    ServerError,  // "5xx": 503
    Drop,         // "drop": the connection closes in the middle of the body
    Stall,        // "stall": the head, then nothing for `seconds`, then an empty body
    Garbage,      // "garbage": 200 with random bytes
    Huge,         // "huge": 200 announcing and sending `bytes`
    Trickle,      // "trickle": 200, one byte every 250 ms for up to `seconds`
    Endless,      // "endless": 200, a chunked body that never ends (until the client hangs up)
    BadElements,  // "bad-elements": 200, a queue answer of 450000 elements of the wrong type (0.9 MB)
    Slow,         // "slow": the normal answer, held `seconds` by the backend
    Mixed,        // "mixed": at random a drop, a stall, a 5xx or garbage (no garbage for the queue)
};

struct HostileProfile {
    HostileMode mode = HostileMode::None;
    // queue, event, collection, impression, click, creative, remote, probe; empty: every route.
    std::set<std::string> routes;
    double rate = 1;
    double seconds = 30;
    std::uint64_t bytes = 433ull * 1024 * 1024;

    bool Active() const { return mode != HostileMode::None; }
    bool Covers(const std::string& route) const { return Active() && (routes.empty() || routes.count(route) > 0); }
    std::string Describe() const;
};

// "huge" -> Huge; false for an unknown name.
bool ParseHostileMode(const std::string& name, HostileMode& mode);
const char* HostileModeName(HostileMode mode);
// The routes a profile may name.
const std::set<std::string>& HostileRoutes();

// The answer header naming what a hostile answer did ("5xx", "drop", "slow", ...),
// for the request log.
constexpr const char* kHostileOutcomeHeader = "X-Drill-Outcome";

// Decides per request (seeded, any thread) and writes the failure.
class HostileAnswers {
public:
    explicit HostileAnswers(HostileProfile profile, std::uint32_t seed = 1)
        : profile_(std::move(profile)), random_(seed) {}
    // True when `res` now holds the failure for this request of `route`. A
    // slow answer is only marked (the outcome header) and returns false: the
    // route answers as usual and the backend holds the answer.
    bool Apply(const std::string& route, httplib::Response& res);
    const HostileProfile& Profile() const { return profile_; }

private:
    bool Write(HostileMode mode, const std::string& route, std::uint32_t draw, httplib::Response& res);

    HostileProfile profile_;
    std::mutex m_;
    std::mt19937 random_;
};

}  // namespace tussle_sim
