/*
 * Gives the logger an output that compares each message with two lists of fixed phrases and adds
 * the matches to the timeline under "core" or "remote", stamped with the simulated time. The
 * config hands the logger a factory for it; both keep references, so the timeline and clock must
 * outlive them.
 */
#include "timeline_log_output.h"

#include <velmora/logging/logger_output.h>

namespace tussle_sim {

namespace {

// The search is case-sensitive and looks anywhere in the message. A log line reworded at its
// source stops matching without notice.
bool IsRegistryLine(std::string_view m) {
    for (std::string_view s : {"initialize service", "Initialize service", "initialization finished",
                               "Deinitialize service", "Core initialization failed", "Cannot Initialize Core"})
        if (m.find(s) != std::string_view::npos) return true;
    return false;
}

// The remote-configuration start-up's lines.
bool IsRemoteLine(std::string_view m) {
    for (std::string_view s :
         {"Waiting for config.", "Fetching remote config.", "Core Config patched", "Cannot apply remote diff",
          "Downloading Firebase Remote Config failed", "Core remote config key is empty"})
        if (m.find(s) != std::string_view::npos) return true;
    return false;
}

class TimelineLogOutput : public velmora::logging::ILoggerOutput {
public:
    TimelineLogOutput(Timeline& timeline, const velmora::platform::engine::Clock& clock)
        : timeline_(timeline), clock_(clock) {}
    void Log(std::string_view message, std::uint32_t priority, velmora::logging::Severity severity,
             const velmora::logging::LogContext*) override {
        Log(message, priority, severity);
    }
    void Log(std::string_view message, std::uint32_t, velmora::logging::Severity) override {
        // The two tests are independent, so a message matching both is added twice.
        if (IsRegistryLine(message)) timeline_.Add(clock_.time, "core", std::string(message));
        if (IsRemoteLine(message)) timeline_.Add(clock_.time, "remote", std::string(message));
    }

private:
    Timeline& timeline_;
    const velmora::platform::engine::Clock& clock_;
};

}  // namespace

velmora::logging::OutputProviderType TimelineLogConfig::GetOutputProviderType() const {
    // The factory captures `this`, so the config must still exist whenever it is called.
    return velmora::logging::OutputProviderType(
        "TussleSim.TimelineLogOutput", [this] { return std::make_unique<TimelineLogOutput>(timeline_, clock_); });
}

}  // namespace tussle_sim
