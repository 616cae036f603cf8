#pragma once
// Severity of a log line, and masks of severities used by filters.
#include <cstdint>

namespace velmora::logging {

enum class Severity : std::int32_t { None = 0, Info = 1, Warning = 2, Error = 4, All = 7 };

// The default filter mask: every bit but the sign bit, so every severity passes.
inline constexpr Severity kAnySeverity = static_cast<Severity>(0x7FFFFFFF);

constexpr Severity operator|(Severity a, Severity b) {
    return static_cast<Severity>(static_cast<std::int32_t>(a) | static_cast<std::int32_t>(b));
}
constexpr Severity operator&(Severity a, Severity b) {
    return static_cast<Severity>(static_cast<std::int32_t>(a) & static_cast<std::int32_t>(b));
}
constexpr Severity& operator|=(Severity& a, Severity b) { return a = a | b; }
// True when the two masks share a bit.
constexpr bool Passes(Severity severity, Severity mask) { return (severity & mask) != Severity::None; }

const char* SeverityName(Severity severity);

}  // namespace velmora::logging
