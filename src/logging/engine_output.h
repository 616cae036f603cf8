#pragma once
// Writes lines to the engine console: Info as a plain line, Warning and Error
// at their levels; a context object links the console line to it.
#include <velmora/logging/logger_output.h>

namespace velmora::logging {

class EngineOutput : public ILoggerOutput {
public:
    static constexpr const char* kTypeName = "Velmora.FilteredLogger.EngineOutput";
    void Log(std::string_view message, std::uint32_t priority, Severity severity, const LogContext* context) override;
    void Log(std::string_view message, std::uint32_t priority, Severity severity) override;
};

}  // namespace velmora::logging
