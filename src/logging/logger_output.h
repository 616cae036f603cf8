#pragma once
// A sink of log lines (engine console, standard output, ...).
#include <cstdint>
#include <mutex>
#include <string_view>

#include <velmora/logging/severity.h>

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
    virtual void Log(std::string_view message, std::uint32_t priority, Severity severity,
                     const LogContext* context) = 0;
    virtual void Log(std::string_view message, std::uint32_t priority, Severity severity) = 0;
};

// An output whose writes never overlap: lines logged on several threads reach
// Write one at a time. A custom output derives from it and implements Write;
// a Write that logs again on its own thread is not blocked.
class LockedLoggerOutput : public ILoggerOutput {
public:
    void Log(std::string_view message, std::uint32_t priority, Severity severity, const LogContext* context) final {
        std::lock_guard lock(mutex_);
        Write(message, priority, severity, context);
    }
    void Log(std::string_view message, std::uint32_t priority, Severity severity) final {
        std::lock_guard lock(mutex_);
        Write(message, priority, severity);
    }

protected:
    virtual void Write(std::string_view message, std::uint32_t priority, Severity severity,
                       const LogContext* context) = 0;
    // A line without a context object; by default the same as with none.
    virtual void Write(std::string_view message, std::uint32_t priority, Severity severity) {
        Write(message, priority, severity, nullptr);
    }

private:
    std::recursive_mutex mutex_;
};

}  // namespace velmora::logging
