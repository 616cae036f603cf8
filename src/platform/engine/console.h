#pragma once
// The engine console: every line with its level, stack trace and context
// object, and the log-message notification.
#include <cstdint>
#include <exception>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <velmora/support/event.h>

namespace velmora::platform::engine {

class Object;

enum class LogType { Error = 0, Assert = 1, Warning = 2, Log = 3, Exception = 4 };
const char* LogTypeName(LogType type);

struct ConsoleLine {
    LogType type;
    std::string message;
    std::string stackTrace;
    const Object* context;
    std::int64_t frame;
};

class Console {
public:
    void Write(LogType type, std::string_view message, const Object* context = nullptr, std::string stackTrace = {});
    void WriteException(std::exception_ptr error, const Object* context = nullptr);

    std::vector<ConsoleLine> Lines() const;
    // Lines whose message contains the text (for tests and the simulator).
    std::vector<ConsoleLine> Find(std::string_view text) const;
    void Clear();
    // Also print every line to stderr.
    void SetEcho(bool echo) { echo_ = echo; }
    // The engine's frame count, advanced atomically by the main thread.
    void SetFrameSource(const std::int64_t* frame) { frame_ = frame; }

    // (message, stack trace, type); raised on the thread that writes, after
    // the line is stored and outside the console's lock.
    Event<const std::string&, const std::string&, LogType> LogMessageReceived;

private:
    mutable std::mutex m_;
    std::vector<ConsoleLine> lines_;
    bool echo_ = false;
    const std::int64_t* frame_ = nullptr;
};

// Static console access for code that has no engine at hand: writes to the
// current engine's console, or to stderr when no engine runs.
namespace debug {
void Log(std::string_view message, const Object* context = nullptr);
void LogWarning(std::string_view message, const Object* context = nullptr);
void LogError(std::string_view message, const Object* context = nullptr);
void LogException(std::exception_ptr error, const Object* context = nullptr);
void Write(LogType type, std::string_view message, const Object* context = nullptr);
}  // namespace debug

}  // namespace velmora::platform::engine
