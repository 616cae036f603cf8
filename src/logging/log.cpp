/*
 * Builds the single logger on first use and forwards the facade's calls to it. Instance() in the
 * header calls Construct when no logger is published; a null result means that the construction
 * itself is logging, and such lines go to the engine console.
 */
#include <velmora/logging/log.h>

#include <mutex>
#include <thread>
#include <vector>

#include <velmora/platform/engine/console.h>
#include <velmora/support/errors.h>
#include <velmora/logging/log_testing.h>

namespace velmora::logging {

std::atomic<Logger*> Log::instance_{nullptr};
std::atomic<bool> Log::constructing_{false};

namespace {
// Recursive, because a line logged during the construction enters Construct again on the same
// thread and must get as far as the constructing_ check instead of blocking.
std::recursive_mutex& ConstructionMutex() {
    static std::recursive_mutex m;
    return m;
}
}  // namespace

// Other threads wait at the lock until the build ends and then return the finished logger from the
// first check.
Logger* Log::Construct() {
    std::lock_guard lock(ConstructionMutex());
    if (Logger* l = instance_.load(std::memory_order_acquire)) return l;
    if (constructing_.load(std::memory_order_acquire)) return nullptr;  // re-entered from the construction
    constructing_.store(true, std::memory_order_release);
    Logger* logger = nullptr;
    try {
        logger = new Logger();  // lives until the process ends
    } catch (...) {
        // Clearing the flag lets the next call try again; otherwise each later one would get
        // nullptr.
        constructing_.store(false, std::memory_order_release);
        throw;
    }
    instance_.store(logger, std::memory_order_release);
    constructing_.store(false, std::memory_order_release);
    return logger;
}

// The old logger moves to a static list instead of being deleted, so references handed out earlier
// stay valid.
void Log::ResetForTests() {
    std::lock_guard lock(ConstructionMutex());
    static std::vector<std::unique_ptr<Logger>> retired;
    if (Logger* old = instance_.exchange(nullptr, std::memory_order_acq_rel)) retired.emplace_back(old);
}

Logger& Log::GetLogger() {
    if (Logger* l = Instance()) return *l;
    // Asked for while it is being built on this thread: no logger exists yet.
    throw InvalidOperationException("The logger is being constructed.");
}

// No filter, priority, category or context applies here.
void Log::WriteWhileConstructing(Severity severity, const MessageSource& message) {
    std::string text;
    message.AppendTo(text);
    namespace debug = platform::engine::debug;
    switch (severity) {
        case Severity::Warning: debug::LogWarning(text); break;
        case Severity::Error: debug::LogError(text); break;
        default: debug::Log(text); break;
    }
}

bool Log::CanDisplayLog(std::uint32_t priority, Severity severity, SourceLocation where) {
    // Left null, so the logger derives the categories from the function name when a rule needs
    // them.
    const CategoryList* categories = nullptr;
    return GetLogger().CanDisplayLog(priority, severity, categories, where.function_name());
}

bool Log::CanDisplayLog(const ILoggerOutputConfig* outputConfig, std::uint32_t priority, Severity severity,
                        SourceLocation where) {
    const CategoryList* categories = nullptr;
    return GetLogger().CanDisplayLog(outputConfig, priority, severity, categories, where.function_name());
}

bool Log::AddConfig(std::shared_ptr<ILoggerOutputConfig> config) { return GetLogger().AddConfig(std::move(config)); }
void Log::RemoveConfig(const ILoggerOutputConfig* config) { GetLogger().RemoveConfig(config); }
bool Log::AutogenerateCategories() { return GetLogger().AutogenerateCategories(); }
void Log::SetAutogenerateCategories(bool on) { GetLogger().SetAutogenerateCategories(on); }

void SetLogTextRewriteForTests(void (*rewrite)(std::string& text)) {
    Logger::textRewrite_.store(rewrite, std::memory_order_release);
}

}  // namespace velmora::logging
