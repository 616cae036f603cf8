/*
 * Shows progress on standard error, as a bar redrawn in place on a terminal and otherwise as a
 * plain line for each new tenth reached.
 */
#include <unistd.h>

#include "timeline.h"

namespace tussle_sim {

// A total of zero or less becomes 1, as Update divides by it.
Progress::Progress(double total, bool enabled, std::string unit)
    : total_(total > 0 ? total : 1), enabled_(enabled), tty_(isatty(2)), unit_(std::move(unit)) {}

void Progress::Update(double done) {
    if (!enabled_) return;
    const int percent = static_cast<int>(100.0 * done / total_);
    if (tty_) {
        if (percent == lastShown_) return;
        lastShown_ = percent;
        // One mark per 4 percent: 50% gives 12 of the 25.
        const int filled = percent / 4;
        std::fprintf(stderr, "\r[%-25s] %3d%%  %.1f / %.1f %s", std::string(filled, '#').c_str(), percent, done, total_,
                     unit_.c_str());
    } else {
        const int tenth = percent / 10;
        if (tenth == lastShown_) return;
        lastShown_ = tenth;
        std::fprintf(stderr, "progress: %d%% (%.1f / %.1f %s)\n", tenth * 10, done, total_, unit_.c_str());
    }
    std::fflush(stderr);
}

void Progress::Finish() {
    if (enabled_ && tty_) std::fprintf(stderr, "\n");
}

}  // namespace tussle_sim
