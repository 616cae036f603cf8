/*
 * Turns log text into session figures. The config hands the logger a factory, the factory builds
 * an output, and each message is searched for known phrases that raise a counter, add a timeline
 * line or both. The phrases must match the wording of the service's log messages, since a reworded
 * message is silently no longer counted. Counters are guarded by the mutex in the stats.
 */
#include "sdk_watch.h"

#include "logging/logger_output.h"

namespace tussle_sim {

namespace {

class SdkWatchOutput : public velmora::logging::ILoggerOutput {
public:
    SdkWatchOutput(Timeline& timeline, SessionStats& stats, const velmora::platform::engine::Clock& clock)
        : timeline_(timeline), stats_(stats), clock_(clock) {}
    void Log(std::string_view message, std::uint32_t priority, velmora::logging::Severity severity,
             const velmora::logging::LogContext*) override {
        Log(message, priority, severity);
    }
    void Log(std::string_view m, std::uint32_t, velmora::logging::Severity) override {
        auto has = [&](std::string_view s) { return m.find(s) != std::string_view::npos; };
        // Keeps multi-line messages to one timeline line; without a line break the whole message
        // is taken.
        auto first = [&] { return std::string(m.substr(0, m.find('\n'))); };
        // The first matching branch wins, so a message is counted at most once.
        if (has("Querying ") && has("api/queue on attempt")) {
            {
                // The lock covers only the counter and is released before the timeline is called.
                std::lock_guard lock(stats_.m);
                ++stats_.queueAttempts;
            }
            timeline_.Add(clock_.time, "fenn", first());
        } else if (has("[CP] Finished setting waterfalls data for")) {
            {
                std::lock_guard lock(stats_.m);
                ++stats_.queueAnswers;
            }
            timeline_.Add(clock_.time, "fenn", first());
        } else if (has("[fenn] Could not fetch") || has("[fenn] queue request was successful, but")) {
            // These lines explain a failed or unusable answer and change no counter.
            timeline_.Add(clock_.time, "fenn", first());
        } else if (has("[CP] Received asset ")) {
            {
                std::lock_guard lock(stats_.m);
                ++stats_.downloadsDone;
            }
            // Keeps the word after the prefix: "[CP] Received asset a.mp4 done" gives "a.mp4".
            const std::string text(m.substr(std::string_view("[CP] Received asset ").size()));
            timeline_.Add(clock_.time, "download", text.substr(0, text.find(' ')));
        } else if (has("[CP] Could not download asset") || has("[CP] Could not start the download")) {
            {
                std::lock_guard lock(stats_.m);
                ++stats_.downloadsFailed;
            }
            timeline_.Add(clock_.time, "download", first());
        } else if (has("Impression event failed") || has("Failed to send impression event") ||
                   has("Can't execute impression request")) {
            {
                std::lock_guard lock(stats_.m);
                ++stats_.impressionEventsFailed;
            }
            timeline_.Add(clock_.time, "impress", first());
        }
    }

private:
    Timeline& timeline_;
    SessionStats& stats_;
    const velmora::platform::engine::Clock& clock_;
};

}  // namespace

velmora::logging::OutputProviderType SdkWatchConfig::GetOutputProviderType() const {
    // The factory captures this, so the config must live as long as the logger may create outputs
    // from it.
    return velmora::logging::OutputProviderType(
        "TussleSim.SdkWatchOutput", [this] { return std::make_unique<SdkWatchOutput>(timeline_, stats_, clock_); });
}

}  // namespace tussle_sim
