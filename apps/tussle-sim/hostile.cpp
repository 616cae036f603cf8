/*
 * Replaces a backend answer with a chosen failure. Apply checks the route, draws against the rate,
 * settles a mixed mode on one concrete failure, lets Write fill the response and labels the
 * outcome in a header. Write either sets a complete body or installs a content provider, which the
 * HTTP library calls later while sending; such providers therefore hold their own values instead
 * of referring to the profile. Requests share one random generator, which is used under the lock.
 */
#include "hostile.h"

#include <httplib.h>

#include <chrono>
#include <memory>
#include <thread>

namespace tussle_sim {

namespace {

struct ModeName {
    HostileMode mode;
    const char* name;
};
// Parsing and naming both read this table. A mode without a row cannot be parsed and is named
// "none"; that holds for None itself, so the text "none" is refused.
constexpr ModeName kModes[] = {
    {HostileMode::ServerError, "5xx"}, {HostileMode::Drop, "drop"},
    {HostileMode::Stall, "stall"},     {HostileMode::Garbage, "garbage"},
    {HostileMode::Huge, "huge"},       {HostileMode::Trickle, "trickle"},
    {HostileMode::Endless, "endless"}, {HostileMode::BadElements, "bad-elements"},
    {HostileMode::Slow, "slow"},       {HostileMode::Mixed, "mixed"},
};

using Clock = std::chrono::steady_clock;

// Waits `d` in steps, false as soon as the client has gone.
bool HoldWhileConnected(httplib::DataSink& sink, std::chrono::milliseconds d) {
    // Polling every 50 ms frees the serving thread soon after the client leaves, where one long
    // sleep would keep it for the full time.
    const auto end = Clock::now() + d;
    while (Clock::now() < end) {
        if (!sink.is_writable()) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return sink.is_writable();
}

std::chrono::milliseconds Millis(double seconds) {
    // The cast cuts off fractions of a millisecond: 0.25 s gives 250, 0.0009 s gives 0.
    return std::chrono::milliseconds(static_cast<long long>(seconds * 1000));
}

}  // namespace

// On an unknown name `mode` keeps the value the caller had in it.
bool ParseHostileMode(const std::string& name, HostileMode& mode) {
    for (const auto& m : kModes)
        if (name == m.name) {
            mode = m.mode;
            return true;
        }
    return false;
}

const char* HostileModeName(HostileMode mode) {
    for (const auto& m : kModes)
        if (m.mode == mode) return m.name;
    return "none";
}

const std::set<std::string>& HostileRoutes() {
    static const std::set<std::string> routes = {"queue", "event",    "collection", "impression",
                                                 "click", "creative", "remote",     "probe"};
    return routes;
}

std::string HostileProfile::Describe() const {
    if (!Active()) return {};
    std::string where;
    for (const auto& r : routes) where += (where.empty() ? "" : ",") + r;
    std::string text = std::string(HostileModeName(mode)) + " answers on " + (where.empty() ? "every route" : where);
    // Rounded to a whole percent, so 0.125 reads as 13%.
    if (rate < 1) text += " (" + std::to_string(static_cast<int>(rate * 100 + 0.5)) + "% of requests)";
    return text;
}

bool HostileAnswers::Apply(const std::string& route, httplib::Response& res) {
    if (!profile_.Covers(route)) return false;
    std::uint32_t draw;
    {
        std::lock_guard lock(m_);
        // The draw lies in [0, 1): a rate of 0 lets nothing through and 0.25 about a quarter. At
        // rate 1 no number is drawn here, so the sequence for the same seed differs from that of a
        // lower rate.
        if (profile_.rate < 1 && std::uniform_real_distribution<double>(0, 1)(random_) >= profile_.rate) return false;
        draw = random_();
    }
    if (profile_.mode == HostileMode::Slow) {
        // The backend holds the answer (Backend::Start's post-routing step).
        res.set_header(kHostileOutcomeHeader, "slow");
        return false;
    }
    HostileMode mode = profile_.mode;
    if (mode == HostileMode::Mixed) {
        constexpr HostileMode kMixed[] = {HostileMode::Drop, HostileMode::Stall, HostileMode::ServerError,
                                          HostileMode::Garbage};
        // The remainder picks the mode and the quotient stays as seed for the garbage: a draw of
        // 11 picks index 3, Garbage, and leaves 2.
        mode = kMixed[draw % 4];
        // After a garbage queue answer the session asks no more: the rest of
        // the run would go without house ads.
        if (mode == HostileMode::Garbage && route == "queue") mode = HostileMode::ServerError;
        draw /= 4;
    }
    if (!Write(mode, route, draw, res)) return false;
    // Names the mode settled on, so a mixed profile shows "drop" or "5xx", not "mixed".
    res.set_header(kHostileOutcomeHeader, HostileModeName(mode));
    return true;
}

bool HostileAnswers::Write(HostileMode mode, const std::string&, std::uint32_t draw, httplib::Response& res) {
    const HostileProfile& p = profile_;
    switch (mode) {
        case HostileMode::None:
        case HostileMode::Slow:
        case HostileMode::Mixed: return false;
        case HostileMode::ServerError:
            res.status = 503;
            res.set_content("{\"error\":\"drill\"}", "application/json");
            return true;
        case HostileMode::Drop:
            res.status = 200;
            // Announces 100000 bytes and sends 1000. The second call comes at offset 1000 and
            // returns false, so the client gets less than the announced length.
            res.set_content_provider(100000, "application/json",
                                     [](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                         if (offset > 0) return false;  // closes the connection
                                         const std::string part(1000, ' ');
                                         return sink.write(part.data(), part.size());
                                     });
            return true;
        case HostileMode::Stall: {
            const auto hold = Millis(p.seconds);
            res.status = 200;
            // The hold is counted from the provider's call, not from Write. If the client stays,
            // done() then ends the body with no bytes in it.
            res.set_chunked_content_provider("application/json", [hold](std::size_t, httplib::DataSink& sink) {
                if (!HoldWhileConnected(sink, hold)) return false;
                sink.done();
                return true;
            });
            return true;
        }
        case HostileMode::Garbage: {
            // A local generator seeded from the draw gives the same 4096 bytes for the same draw
            // and needs no lock.
            std::mt19937 bytes(draw);
            std::string body(4096, '\0');
            for (auto& c : body) c = static_cast<char>(bytes() & 0xff);
            res.status = 200;
            res.set_content(body, "application/json");
            return true;
        }
        case HostileMode::Huge: {
            res.status = 200;
            res.set_content_provider(p.bytes, "application/json",
                                     [](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                         static const std::string chunk(64 * 1024, ' ');
                                         (void)offset;
                                         // `length` is what remains to be sent, so the minimum
                                         // trims the last piece. The default 433 MiB goes out as
                                         // 6928 pieces of one shared 64 KiB block, never held in
                                         // memory whole.
                                         return sink.write(chunk.data(), std::min(length, chunk.size()));
                                     });
            return true;
        }
        case HostileMode::Trickle: {
            // A fixed end time, set as the answer is prepared. With 30 s and a pause of 250 ms
            // before each byte, the client gets about 120 spaces at most.
            const auto end = Clock::now() + Millis(p.seconds);
            res.status = 200;
            res.set_chunked_content_provider("application/json", [end](std::size_t, httplib::DataSink& sink) {
                if (Clock::now() >= end) {
                    sink.done();
                    return true;
                }
                if (!HoldWhileConnected(sink, std::chrono::milliseconds(250))) return false;
                return sink.write(" ", 1);
            });
            return true;
        }
        case HostileMode::Endless: {
            res.status = 200;
            // Shared ownership keeps the count alive after Write returns and common to copies of
            // the provider.
            auto sent = std::make_shared<std::uint64_t>(0);
            res.set_chunked_content_provider("application/json", [sent](std::size_t, httplib::DataSink& sink) {
                static const std::string chunk(64 * 1024, '[');
                // Tested before adding, with a strict comparison: 65536 blocks make exactly 4 GiB,
                // one more still goes out, and the next call stops.
                if (*sent > (4ull << 30)) return false;  // a bound for a peer that never hangs up
                *sent += chunk.size();
                return sink.write(chunk.data(), chunk.size());
            });
            return true;
        }
        case HostileMode::BadElements: {
            std::string body = "{\"app\":\"hostile\",\"ad_units\":{\"banner\":[";
            // Under the queue answer's 1 MiB limit, so that it is read.
            constexpr std::size_t kElements = 450'000;
            body.reserve(kElements * 2 + 64);
            // The first element has no comma, so the elements take 899,999 bytes and the whole
            // body 900,041, within the reserved space.
            for (std::size_t i = 0; i < kElements; ++i) body += i ? ",1" : "1";
            body += "]}}";
            res.status = 200;
            res.set_content(body, "application/json");
            return true;
        }
    }
    return false;
}

}  // namespace tussle_sim
