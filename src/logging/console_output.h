#pragma once
// Writes each Info, Warning and Error line and a line break to standard output.
#include <velmora/logging/logger_output.h>

namespace velmora::logging {

class ConsoleOutput : public ILoggerOutput {
public:
    static constexpr const char* kTypeName = "Velmora.FilteredLogger.ConsoleOutput";
    void Log(std::string_view message, std::uint32_t priority, Severity severity, const LogContext* context) override;
    void Log(std::string_view message, std::uint32_t priority, Severity severity) override;
};

}  // namespace velmora::logging
