#pragma once
// The filtered logger: an ordered list of output configurations, each joining
// an output to a severity mask and per-category rules. A line is offered to
// every configuration in turn and written to each output that lets it
// through; its text is produced only then.
//
// Threads: logging and the CanDisplayLog questions may run on any thread and
// take no lock; they read an immutable snapshot of the list, re-read at every
// step. AddConfig and RemoveConfig publish a new snapshot (writers are
// serialized); a retired snapshot is freed once no thread is inside a
// logger, by the writer or by the last reader leaving (a reader marks itself
// in a slot of its own thread). Outputs are called on
// the logging thread (LockedLoggerOutput serializes an output's calls).
//
// A configuration's TypeFilter is read each time a line is judged. The quick
// MayAccept test reads a cached union of the filters instead, stamped with a
// process-wide generation that every registration change and every
// NotifyTypeFilterChanged() moves; a stale stamp reads the filters again.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>
#include <vector>

#include <velmora/logging/category_generator.h>
#include <velmora/logging/logger_output.h>
#include <velmora/logging/logger_output_config.h>
#include <velmora/logging/message_args.h>
#include <velmora/support/format.h>
#include <velmora/support/source_location.h>

namespace velmora::logging {

class LoggerOutputInitializer;

// The logger's record of one registered configuration.
struct OutputConfiguration {
    std::shared_ptr<ILoggerOutputConfig> config;   // compared by identity
    std::shared_ptr<ILoggerOutput> output;         // shared by configurations of one kind
    std::vector<CategoryConfig> sortedCategories;  // most specific first, one rule per name
    bool disableBuiltInOutput = false;
};

// Type-erased producer of a message's text (a value, a builder or MessageArgs).
class MessageSource {
public:
    template <class T>
    static MessageSource For(const T& value) {
        return MessageSource(&value, &Append<T>);
    }
    void AppendTo(std::string& out) const { append_(out, value_); }

private:
    MessageSource(const void* v, void (*a)(std::string&, const void*)) : value_(v), append_(a) {}
    template <class T>
    static void Append(std::string& out, const void* v) {
        const T& value = *static_cast<const T*>(v);
        if constexpr (std::is_same_v<T, MessageArgs>) {
            value.AppendMessage(out);
        } else if constexpr (std::is_invocable_v<const T&>) {
            AppendText(out, value());
        } else {
            AppendText(out, value);
        }
    }
    const void* value_;
    void (*append_)(std::string&, const void*);
};

class Logger {
public:
    // SetLogTextRewriteForTests (log_testing.h).
    static inline std::atomic<void (*)(std::string&)> textRewrite_{nullptr};

    static constexpr std::uint32_t DefaultPriority = 0;
    static constexpr const char* logClassName = "Velmora.FilteredLogger.Log";
    static constexpr const char* loggerClassName = "Velmora.FilteredLogger.Logger";

    // Builds the logger with its built-in configuration (engine console) and
    // lets the output initializer register the providers' configurations.
    Logger();
    // Without the providers (tests, tools).
    struct WithoutProviders {};
    explicit Logger(WithoutProviders);
    ~Logger();
    Logger(const Logger&) = delete;
    Logger& operator=(const Logger&) = delete;

    // Registers a configuration. False when it is already registered (warned)
    // or its output kind cannot be created (reported as an error line and on
    // stderr; nothing is registered).
    bool AddConfig(std::shared_ptr<ILoggerOutputConfig> config);
    // Unregisters the configuration registered as this object; silent when none is.
    void RemoveConfig(const ILoggerOutputConfig* config);

    bool AutogenerateCategories() const { return autogenerate_.load(std::memory_order_relaxed); }
    void SetAutogenerateCategories(bool on) { autogenerate_.store(on, std::memory_order_relaxed); }

    // The decision for DefaultOutputConfiguration (true while there is none).
    // `categories` may be supplied; when null and needed it is derived from
    // `function` (a source-location function name, by default the caller's)
    // and stored back.
    bool CanDisplayLog(std::uint32_t priority, Severity severity, const CategoryList*& categories,
                       const char* function = SourceLocation::current().function_name()) const;
    // The decision for the configuration registered as `outputConfig`; true when none is.
    bool CanDisplayLog(const ILoggerOutputConfig* outputConfig, std::uint32_t priority, Severity severity,
                       const CategoryList*& categories,
                       const char* function = SourceLocation::current().function_name()) const;

    // Whether any registered configuration admits this severity: the cheap
    // first test of every log call (two loads and a compare while nothing
    // changed).
    bool MayAccept(Severity severity) const {
        const std::uint64_t cached = accepts_.load(std::memory_order_acquire);
        if (static_cast<std::uint32_t>(cached >> 32) == filterGeneration_.load(std::memory_order_relaxed))
            return Passes(severity, static_cast<Severity>(static_cast<std::uint32_t>(cached)));
        return RefreshAccepts(severity);
    }

    // Moves the generation MayAccept's caches are stamped with (never to 0,
    // the stamp of a cache not filled yet).
    static void FilterGenerationMoved();

    // `function` names the calling function (its categories); by default the
    // caller's own.
    template <class M>
    void Log(const M& message, std::uint32_t priority, Severity severity,
             const char* function = SourceLocation::current().function_name()) {
        if (MayAccept(severity))
            Dispatch(MessageSource::For(message), priority, severity, nullptr, false, function, nullptr);
    }
    template <class M>
    void Log(const M& message, std::uint32_t priority, Severity severity, const LogContext* context,
             const char* function = SourceLocation::current().function_name()) {
        if (MayAccept(severity))
            Dispatch(MessageSource::For(message), priority, severity, context, true, function, nullptr);
    }
    void LogFormat(const MessageArgs& args, std::uint32_t priority, Severity severity,
                   const char* function = SourceLocation::current().function_name()) {
        if (MayAccept(severity))
            Dispatch(MessageSource::For(args), priority, severity, nullptr, false, function, nullptr);
    }
    void LogFormat(const MessageArgs& args, std::uint32_t priority, Severity severity, const LogContext* context,
                   const char* function = SourceLocation::current().function_name()) {
        if (MayAccept(severity))
            Dispatch(MessageSource::For(args), priority, severity, context, true, function, nullptr);
    }

    // Offers a line to every configuration. `categories` may be supplied by
    // the caller; otherwise they are derived from `function` when needed.
    void Dispatch(const MessageSource& message, std::uint32_t priority, Severity severity, const LogContext* context,
                  bool withContext, const char* function, const CategoryList* categories);

    // Inspection (tests, tools).
    std::vector<std::shared_ptr<const OutputConfiguration>> OutputConfigurations() const;
    std::shared_ptr<const OutputConfiguration> DefaultOutputConfiguration() const;
    std::shared_ptr<const OutputConfiguration> BuiltInOutputConfiguration() const { return builtIn_; }
    const LoggerOutputInitializer* OutputInitializer() const { return initializer_.get(); }
    // Snapshots replaced but not yet freed (a reader may still walk them).
    std::size_t RetiredSnapshotCount() const;

private:
    struct Snapshot {
        std::vector<std::shared_ptr<const OutputConfiguration>> entries;
        const OutputConfiguration* defaultConfig = nullptr;
    };
    struct Notice {
        Severity severity;
        std::string text;
    };

    // Marks a reader inside the logger; snapshots retired while one is inside
    // stay alive until the last one leaves.
    class ReadGuard {
    public:
        explicit ReadGuard(const Logger& logger);
        ~ReadGuard();
        ReadGuard(const ReadGuard&) = delete;
        ReadGuard& operator=(const ReadGuard&) = delete;

    private:
        const Logger& logger_;
    };

    // The writers' lock, marked as held by this thread.
    class WriterLock;

    Logger(bool loadProviders);
    // Reads every configuration's filter, caches their union with the
    // generation it was read at and answers from it.
    bool RefreshAccepts(Severity severity) const;
    void DispatchTo(const Snapshot& snap, const MessageSource& message, Severity severity);
    void FreeRetired() const;  // writers' lock held
    std::shared_ptr<const OutputConfiguration> ProcessConfig(
        const std::shared_ptr<ILoggerOutputConfig>& config,
        const std::vector<std::shared_ptr<const OutputConfiguration>>& list, std::vector<Notice>& notices);
    bool Decide(const OutputConfiguration* entry, std::uint32_t priority, Severity severity,
                const CategoryList*& categories, bool& derived, const char* function) const;
    void Publish(std::vector<std::shared_ptr<const OutputConfiguration>> entries,
                 const OutputConfiguration* defaultConfig);
    const OutputConfiguration* FindDefault(const std::vector<std::shared_ptr<const OutputConfiguration>>& entries) const;
    // Writes the notices of a registration change to the outputs of the list
    // as it was before the change.
    void Report(const Snapshot& before, std::vector<Notice>& notices);

    static inline std::atomic<std::uint32_t> filterGeneration_{1};

    std::atomic<const Snapshot*> snapshot_{nullptr};
    // (generation << 32) | union of the filters; written by RefreshAccepts.
    mutable std::atomic<std::uint64_t> accepts_{0};
    std::atomic<bool> autogenerate_{false};
    mutable std::atomic<std::size_t> retiredCount_{0};
    mutable std::mutex writeMutex_;
    std::unique_ptr<const Snapshot> current_;
    mutable std::vector<std::unique_ptr<const Snapshot>> retired_;  // writers' lock
    std::shared_ptr<const OutputConfiguration> builtIn_;
    std::unique_ptr<LoggerOutputInitializer> initializer_;
};

}  // namespace velmora::logging
