#include <velmora/foundation/performance.h>

#include <chrono>

#include <velmora/logging/log.h>

namespace velmora::foundation {

using logging::Log;

std::int64_t Performance::NowTicks() {
    if (ticks_) return ticks_();
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    return std::chrono::duration_cast<std::chrono::duration<std::int64_t, std::ratio<1, 10'000'000>>>(now).count();
}

void Performance::SetTickSource(TickSource source) { ticks_ = std::move(source); }

void Performance::StartExecution(std::string_view key) {
    // A second start keeps the first start time.
    if (executions_.find(key) != executions_.end()) {
        Log::InfoFormat("The key {0} already is measured. ignoring", key);
        return;
    }
    executions_.emplace(std::string(key), NowTicks());
}

void Performance::EndExecution(std::string_view key) {
    auto it = executions_.find(key);
    if (it == executions_.end()) {
        Log::InfoFormat("The key {0} already not being currently measured. ignoring", key);
        return;
    }
    // For example, 250,000 ticks give 0.025 seconds, about 1.5 frames at 1/60 second each.
    const double seconds = static_cast<double>(NowTicks() - it->second) / 10'000'000.0;
    executions_.erase(it);
    const double frames = seconds / static_cast<double>(1.0f / 60.0f);
    Log::InfoFormat("Execution of {0} ended. Measured time: {1}. Approx: {2} 60FPS frames", key, seconds, frames);
}

}  // namespace velmora::foundation
