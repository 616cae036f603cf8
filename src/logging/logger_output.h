#pragma once
// A sink of log lines (engine console, standard output, ...).
#include <cstdint>
#include <string_view>

#include "logging/severity.h"

namespace velmora::platform::engine {
class Object;
}

namespace velmora::logging {

using LogContext = platform::engine::Object;

class ILoggerOutput {
public:
    virtual ~ILoggerOutput() = default;
    // A line about an engine object; outputs that can link a line to it do so.
    // Called on the thread that logs (any thread).
    virtual void Log(std::string_view message, std::uint32_t priority, Severity severity, const LogContext* context) = 0;
    virtual void Log(std::string_view message, std::uint32_t priority, Severity severity) = 0;
};

}  // namespace velmora::logging
