#pragma once
// A stopwatch keyed by name; results are logged at Info level.
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace velmora::foundation {

class Performance {
public:
    // Ticks are 100-nanosecond units of local wall-clock time.
    using TickSource = std::function<std::int64_t()>;

    static void StartExecution(std::string_view key);
    static void EndExecution(std::string_view key);

    static const std::map<std::string, std::int64_t, std::less<>>& RegisteredExecutions() { return executions_; }
    // Replaces the clock (tests); an empty source restores the wall clock.
    static void SetTickSource(TickSource source);

private:
    static std::int64_t NowTicks();
    static inline std::map<std::string, std::int64_t, std::less<>> executions_;
    static inline TickSource ticks_;
};

}  // namespace velmora::foundation
