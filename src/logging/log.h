/*
 * Takes a message or format text with its priority, context and calling function, and hands it to
 * the logger when some output may want its severity. Plain messages go through Write, format texts
 * through WriteFormat and Deliver. Both paths fetch the logger first, ask MayAccept before
 * preparing the message, and leave the exact decision for each output to Logger::Dispatch. Without
 * a logger, which happens while it is being built, they write to the engine console.
 */
#pragma once
// The static logging facade. Every line goes through the single Logger,
// built on first use. Callable from any thread.
//
//   Log::Info("Loaded");                         Log::Warning("Slow", 2);
//   Log::Error([&] { return Describe(x); });     // built only when written
//   Log::InfoFormat("{0}::Initialize", name);    Log::ErrorFormat(1, ctx, "{0:F2}", v);
//
// The categories of a line are derived from the calling function
// (std::source_location), e.g. "Game", "Game.Ads", "Game.Ads.Banner",
// "Game.Ads.Banner.Show" for a call in Game::Ads::Banner::Show.
#include <atomic>
#include <concepts>
#include <cstdint>
#include <memory>
#include <velmora/support/source_location.h>
#include <span>
#include <string_view>
#include <type_traits>

#include <velmora/logging/logger.h>

namespace velmora::logging {

// A format text that remembers the function it was written in.
class LogFormatString {
public:
    // A default argument cannot usefully follow a parameter pack, so the Format calls capture
    // their caller here: the implicit conversion from the text happens at the call, and current()
    // is evaluated there.
    template <class S>
    requires std::convertible_to<const S&, std::string_view> LogFormatString(
        const S& text, SourceLocation where = SourceLocation::current())  // NOLINT: implicit
        : text_(text), function_(where.function_name()) {}
    std::string_view Text() const { return text_; }
    const char* Function() const { return function_; }

private:
    // A view, not a copy: the text must outlive this object, as it does for the length of one
    // logging call.
    std::string_view text_;
    const char* function_;
};

// Leaves out bool, so a flag is not taken for a priority. Signed values are accepted and later
// cast to std::uint32_t: -1 becomes 4294967295, which passes any minimumPriority.
template <class T>
concept LogPriority = std::integral<T> && !std::same_as<T, bool>;

// All state is static: the published logger and the flag that its construction is running.
// Construct changes both under its lock, while the logging calls read instance_ without one.
class Log {
public:
    // The single logger (built on first use). While it is being built, the
    // facade writes lines straight to the engine console instead.
    static Logger& GetLogger();
    static bool IsConstructing() { return constructing_.load(std::memory_order_acquire); }
    // Tells only that no construction is running, so it is also true before the first line has
    // built the logger.
    static bool IsCreated() { return !IsConstructing(); }

// Makes eight overloads for a level: plain and Format, each with or without a priority and with or
// without a context. The context forms pass withContext as true even for a null context, so the
// output's overload with a context parameter is called in that case too. The location default is
// evaluated at the caller, which is why it has to be a parameter of these functions and not of
// Write.
#define VELMORA_LOG_LEVEL(Name, Sev)                                                                                  \
    template <class M>                                                                                                \
    static void Name(const M& message, SourceLocation where = SourceLocation::current()) {                            \
        Write(Sev, message, Logger::DefaultPriority, nullptr, false, where.function_name());                          \
    }                                                                                                                 \
    template <class M, LogPriority P>                                                                                 \
    static void Name(const M& message, P priority, SourceLocation where = SourceLocation::current()) {                \
        Write(Sev, message, static_cast<std::uint32_t>(priority), nullptr, false, where.function_name());             \
    }                                                                                                                 \
    template <class M>                                                                                                \
    static void Name(const M& message, const LogContext* context, SourceLocation where = SourceLocation::current()) { \
        Write(Sev, message, Logger::DefaultPriority, context, true, where.function_name());                           \
    }                                                                                                                 \
    template <class M, LogPriority P>                                                                                 \
    static void Name(const M& message, P priority, const LogContext* context,                                         \
                     SourceLocation where = SourceLocation::current()) {                                              \
        Write(Sev, message, static_cast<std::uint32_t>(priority), context, true, where.function_name());              \
    }                                                                                                                 \
    template <class... A>                                                                                             \
    static void Name##Format(LogFormatString format, const A&... args) {                                              \
        WriteFormat(Sev, Logger::DefaultPriority, nullptr, false, format, args...);                                   \
    }                                                                                                                 \
    template <LogPriority P, class... A>                                                                              \
    static void Name##Format(P priority, LogFormatString format, const A&... args) {                                  \
        WriteFormat(Sev, static_cast<std::uint32_t>(priority), nullptr, false, format, args...);                      \
    }                                                                                                                 \
    template <class... A>                                                                                             \
    static void Name##Format(const LogContext* context, LogFormatString format, const A&... args) {                   \
        WriteFormat(Sev, Logger::DefaultPriority, context, true, format, args...);                                    \
    }                                                                                                                 \
    template <LogPriority P, class... A>                                                                              \
    static void Name##Format(P priority, const LogContext* context, LogFormatString format, const A&... args) {       \
        WriteFormat(Sev, static_cast<std::uint32_t>(priority), context, true, format, args...);                       \
    }

    VELMORA_LOG_LEVEL(Info, Severity::Info)
    VELMORA_LOG_LEVEL(Warning, Severity::Warning)
    VELMORA_LOG_LEVEL(Error, Severity::Error)
#undef VELMORA_LOG_LEVEL

    // Whether DefaultOutputConfiguration (or the given configuration) would
    // show such a line from the calling function: its categories count as
    // they would for a line logged there.
    static bool CanDisplayLog(Severity severity, SourceLocation where = SourceLocation::current()) {
        // Passes where on explicitly; left to its default, it would name this function instead of
        // the caller.
        return CanDisplayLog(Logger::DefaultPriority, severity, where);
    }
    static bool CanDisplayLog(std::uint32_t priority, Severity severity,
                              SourceLocation where = SourceLocation::current());
    // A configuration that is not loaded in the logger gives true, as no filter of it applies.
    static bool CanDisplayLog(const ILoggerOutputConfig* outputConfig, Severity severity,
                              SourceLocation where = SourceLocation::current()) {
        return CanDisplayLog(outputConfig, Logger::DefaultPriority, severity, where);
    }
    static bool CanDisplayLog(const ILoggerOutputConfig* outputConfig, std::uint32_t priority, Severity severity,
                              SourceLocation where = SourceLocation::current());

    // The configuration calls below go through GetLogger: they build the logger when there is none
    // yet, and throw InvalidOperationException when made from within its construction.
    static bool AddConfig(std::shared_ptr<ILoggerOutputConfig> config);
    static void RemoveConfig(const ILoggerOutputConfig* config);
    static bool AutogenerateCategories();
    static void SetAutogenerateCategories(bool on);

    // Tests only, with no line being logged: the next line builds a new
    // logger (reading the providers again), as in a fresh process. The old
    // one is kept, unused, until the process ends.
    static void ResetForTests();

private:
    // nullptr while the logger is being built on this thread.
    static Logger* Instance() {
        // The usual path is this one acquire load, which pairs with the release store in
        // Construct, so the logger is seen fully built.
        Logger* l = instance_.load(std::memory_order_acquire);
        return l ? l : Construct();
    }
    static Logger* Construct();
    static void WriteWhileConstructing(Severity severity, const MessageSource& message);

    template <class M>
    static void Write(Severity severity, const M& message, std::uint32_t priority, const LogContext* context,
                      bool withContext, const char* function) {
        // Fetched once and used for the whole line, so the check and the dispatch see the same
        // logger.
        Logger* logger = Instance();
        if (!logger) {
            WriteWhileConstructing(severity, MessageSource::For(message));
            return;
        }
        // A quick refusal by severity alone. It comes before the message is wrapped, so a refused
        // line never evaluates its message; priority and categories are checked in Dispatch.
        if (!logger->MayAccept(severity)) return;
        logger->Dispatch(MessageSource::For(message), priority, severity, context, withContext, function, nullptr);
    }

    template <class... A>
    static void WriteFormat(Severity severity, std::uint32_t priority, const LogContext* context, bool withContext,
                            const LogFormatString& format, const A&... args) {
        Logger* logger = Instance();
        // A null logger must not return here: the line still has to reach the console through
        // Deliver.
        if (logger && !logger->MayAccept(severity)) return;
        // Up to three arguments, none included, go straight to MessageArgs. More are gathered in
        // an array first; the zero case must stay in this branch because an array cannot have zero
        // elements.
        if constexpr (sizeof...(A) <= 3) {
            const MessageArgs message(format.Text(), args...);
            Deliver(logger, severity, priority, context, withContext, format.Function(), message);
        } else {
            // The message gets only a span over this array, so Deliver has to be called inside the
            // same block, while the array is alive.
            const FormatArg params[] = {FormatArg(args)...};
            const MessageArgs message(format.Text(), std::span<const FormatArg>(params));
            Deliver(logger, severity, priority, context, withContext, format.Function(), message);
        }
    }
    // Common end of both branches of WriteFormat, which has already asked MayAccept.
    static void Deliver(Logger* logger, Severity severity, std::uint32_t priority, const LogContext* context,
                        bool withContext, const char* function, const MessageArgs& message) {
        if (!logger) {
            WriteWhileConstructing(severity, MessageSource::For(message));
            return;
        }
        // The final nullptr means that no categories are given, so Dispatch derives them from
        // function if a rule needs them.
        logger->Dispatch(MessageSource::For(message), priority, severity, context, withContext, function, nullptr);
    }

    // Null before the first use and again after ResetForTests; either way the next call builds a
    // logger.
    static std::atomic<Logger*> instance_;
    static std::atomic<bool> constructing_;
};

// Plain forwarding to the facade at the default priority.
class LogEvents {
public:
    // The location is captured inside these functions, so the categories are those of LogEvents,
    // such as "velmora.logging.LogEvents.Info", and not those of the caller.
    static void Info(std::string_view message) { Log::Info(message); }
    static void Warning(std::string_view message) { Log::Warning(message); }
    static void Error(std::string_view message) { Log::Error(message); }
};

}  // namespace velmora::logging
