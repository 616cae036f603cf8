/*
 * Stores log lines under a lock, prints them to stderr when echo is on, and notifies listeners.
 * Exceptions become ordinary lines through WriteException, and the readers return copies, so a
 * caller holds no lock while looking at them. The free functions in debug pass their text to the
 * running engine's console and fall back to stderr when there is none.
 */
#include <velmora/platform/engine/console.h>

#include <atomic>
#include <cstdio>

#include <velmora/platform/engine/engine.h>
#include <velmora/support/errors.h>
#include <velmora/support/relaxed_atomic.h>

namespace velmora::platform::engine {

const char* LogTypeName(LogType type) {
    switch (type) {
        case LogType::Error: return "Error";
        case LogType::Assert: return "Assert";
        case LogType::Warning: return "Warning";
        case LogType::Log: return "Log";
        case LogType::Exception: return "Exception";
    }
    return "Log";
}

void Console::Write(LogType type, std::string_view message, const Object* context, std::string stackTrace) {
    // The copy gives fprintf a terminated string and the event a std::string; a string_view offers
    // neither.
    std::string text(message);
    // Any thread may write a line; only the main thread advances the frame.
    const std::int64_t frame = frame_ ? RelaxedLoad(*frame_) : 0;
    {
        // The lock covers only the append, so a listener that calls Lines or Write from the event
        // does not block on m_.
        std::lock_guard lock(m_);
        lines_.push_back(ConsoleLine{type, text, stackTrace, context, frame});
    }
    if (echo_) std::fprintf(stderr, "[%s] %s\n", LogTypeName(type), text.c_str());
    LogMessageReceived.Raise(text, stackTrace, type);
}

void Console::WriteException(std::exception_ptr error, const Object* context) {
    // The description serves as both message and stack trace, so a listener reading either one
    // gets it.
    std::string text = DescribeException(error);
    Write(LogType::Exception, text, context, text);
}

std::vector<ConsoleLine> Console::Lines() const {
    std::lock_guard lock(m_);
    return lines_;
}

// The match is a case-sensitive substring search; empty text matches every line.
std::vector<ConsoleLine> Console::Find(std::string_view text) const {
    std::lock_guard lock(m_);
    std::vector<ConsoleLine> out;
    for (const auto& l : lines_)
        if (l.message.find(text) != std::string::npos) out.push_back(l);
    return out;
}

void Console::Clear() {
    std::lock_guard lock(m_);
    lines_.clear();
}

namespace debug {
void Write(LogType type, std::string_view message, const Object* context) {
    if (Engine* e = Engine::Instance()) {
        e->GetConsole().Write(type, message, context);
    } else {
        // The view may lack a terminating zero, hence the explicit length. Nothing is stored and
        // no event is raised on this path.
        std::fprintf(stderr, "[%s] %.*s\n", LogTypeName(type), static_cast<int>(message.size()), message.data());
    }
}
void Log(std::string_view message, const Object* context) { Write(LogType::Log, message, context); }
void LogWarning(std::string_view message, const Object* context) { Write(LogType::Warning, message, context); }
void LogError(std::string_view message, const Object* context) { Write(LogType::Error, message, context); }
void LogException(std::exception_ptr error, const Object* context) {
    if (Engine* e = Engine::Instance()) {
        e->GetConsole().WriteException(error, context);
    } else {
        std::fprintf(stderr, "[Exception] %s\n", DescribeException(error).c_str());
    }
}
}  // namespace debug

}  // namespace velmora::platform::engine
