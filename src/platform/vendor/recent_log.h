#pragma once
// The stand-ins' records of what was called: the latest entries only, so a
// session of any length keeps a bounded amount.
#include <cstddef>
#include <utility>
#include <vector>

namespace velmora::platform::vendor {

inline constexpr std::size_t kRecentLogMost = 256;

// Appends `entry`; when the log is full, the older half goes first. Returns
// the number of entries dropped by this call (0 or kRecentLogMost / 2).
template <class T>
std::size_t AppendRecent(std::vector<T>& log, T entry) {
    std::size_t dropped = 0;
    if (log.size() >= kRecentLogMost) {
        dropped = kRecentLogMost / 2;
        log.erase(log.begin(), log.begin() + static_cast<std::ptrdiff_t>(dropped));
    }
    log.push_back(std::move(entry));
    return dropped;
}

}  // namespace velmora::platform::vendor
