/*
 * Writes log lines to the engine console or to standard output, and keeps one process-wide table
 * that maps output type names to factories. An OutputProviderType creates its output through its
 * own factory if it has one and otherwise asks the table by name. The table's mutex guards lookups
 * and changes, but it is not held while a factory runs.
 */
#include <cstdio>
#include <cxxabi.h>
#include <mutex>
#include <typeinfo>
#include <unordered_map>

#include <velmora/logging/console_output.h>
#include <velmora/logging/engine_output.h>
#include <velmora/logging/logger_output_config.h>
#include <velmora/logging/output_provider_type.h>
#include <velmora/platform/engine/console.h>

namespace velmora::logging {

namespace engine_debug = platform::engine::debug;

// The severity must be exactly one of the three values: a combined mask such as Info | Error (5)
// matches no case and the line is dropped, as is None.
void EngineOutput::Log(std::string_view message, std::uint32_t, Severity severity, const LogContext* context) {
    switch (severity) {
        case Severity::Info: engine_debug::Log(message, context); break;
        case Severity::Warning: engine_debug::LogWarning(message, context); break;
        case Severity::Error: engine_debug::LogError(message, context); break;
        default: break;
    }
}

void EngineOutput::Log(std::string_view message, std::uint32_t priority, Severity severity) {
    Log(message, priority, severity, nullptr);
}

void ConsoleOutput::Log(std::string_view message, std::uint32_t priority, Severity severity, const LogContext*) {
    Log(message, priority, severity);
}

void ConsoleOutput::Log(std::string_view message, std::uint32_t, Severity severity) {
    if (severity != Severity::Info && severity != Severity::Warning && severity != Severity::Error) return;
    // One write per line so that lines of different threads do not interleave.
    thread_local std::string line;
    // The buffer belongs to the thread and keeps its capacity, so later lines of similar length
    // need no new allocation.
    line.assign(message);
    line.push_back('\n');
    std::fwrite(line.data(), 1, line.size(), stdout);
}

// typeid on *this yields the most derived type, so a subclass gets its own name without overriding
// this. A class a::b::C comes out as "a.b.C"; if demangling fails, the raw name is used.
std::string ILoggerOutputConfig::ConfigTypeName() const {
    const char* raw = typeid(*this).name();
    int status = 0;
    char* demangled = abi::__cxa_demangle(raw, nullptr, nullptr, &status);
    std::string name = status == 0 && demangled ? demangled : raw;
    // __cxa_demangle allocates with malloc, so the caller must free the result, after name has
    // copied it. Freeing null is harmless.
    std::free(demangled);
    for (std::size_t pos; (pos = name.find("::")) != std::string::npos;) name.replace(pos, 2, ".");
    return name;
}

namespace {
struct KindTable {
    std::mutex m;
    std::vector<std::pair<std::string, LoggerOutputFactory>> kinds;
    KindTable() {
        kinds.emplace_back(EngineOutput::kTypeName, [] { return std::make_unique<EngineOutput>(); });
        kinds.emplace_back(ConsoleOutput::kTypeName, [] { return std::make_unique<ConsoleOutput>(); });
    }
};
KindTable& Kinds() {
    static KindTable* table = new KindTable();  // used by loggers until process exit
    return *table;
}
}  // namespace

// An existing name keeps its place in the table and only its factory changes. Registering an empty
// factory leaves the name in Names(), but IsKnown then returns false and Create returns nullptr.
void LoggerOutputKinds::Register(std::string typeName, LoggerOutputFactory factory) {
    auto& t = Kinds();
    std::lock_guard lock(t.m);
    for (auto& k : t.kinds) {
        if (k.first == typeName) {
            k.second = std::move(factory);
            return;
        }
    }
    t.kinds.emplace_back(std::move(typeName), std::move(factory));
}

bool LoggerOutputKinds::IsKnown(std::string_view typeName) {
    auto& t = Kinds();
    std::lock_guard lock(t.m);
    for (auto& k : t.kinds)
        if (k.first == typeName && k.second) return true;
    return false;
}

std::unique_ptr<ILoggerOutput> LoggerOutputKinds::Create(std::string_view typeName) {
    // The factory is copied under the lock and called after its release, so a factory may itself
    // use LoggerOutputKinds without deadlocking on the non-recursive mutex.
    LoggerOutputFactory factory;
    {
        auto& t = Kinds();
        std::lock_guard lock(t.m);
        for (auto& k : t.kinds)
            if (k.first == typeName) factory = k.second;
    }
    if (!factory) return nullptr;
    return factory();
}

std::vector<std::string> LoggerOutputKinds::Names() {
    auto& t = Kinds();
    std::lock_guard lock(t.m);
    std::vector<std::string> names;
    for (auto& k : t.kinds) names.push_back(k.first);
    return names;
}

std::unique_ptr<ILoggerOutput> OutputProviderType::Create() const {
    // An own factory is final: if it returns nullptr, the table is not tried.
    if (factory) return factory();
    if (name.empty()) return nullptr;
    return LoggerOutputKinds::Create(name);
}

}  // namespace velmora::logging
