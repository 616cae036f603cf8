#pragma once
// Names an output kind and creates its instances. Kinds are known by full
// type name ("Velmora.FilteredLogger.EngineOutput"); a type registry or a
// program registers further kinds with LoggerOutputKinds::Register.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <velmora/logging/logger_output.h>

namespace velmora::logging {

using LoggerOutputFactory = std::function<std::unique_ptr<ILoggerOutput>()>;

struct OutputProviderType {
    std::string name;             // full type name; empty means no kind
    LoggerOutputFactory factory;  // empty: look the name up in LoggerOutputKinds

    OutputProviderType() = default;
    explicit OutputProviderType(std::string typeName, LoggerOutputFactory create = {})
        : name(std::move(typeName)), factory(std::move(create)) {}

    template <class T>
    static OutputProviderType Of() {
        return OutputProviderType(std::string(T::kTypeName), [] { return std::make_unique<T>(); });
    }

    // A new output, or nullptr when this kind cannot be created.
    std::unique_ptr<ILoggerOutput> Create() const;

    // Kinds are compared by name.
    bool operator==(const OutputProviderType& other) const { return name == other.name; }
};

// The output kinds known by name. EngineOutput and ConsoleOutput are always known.
class LoggerOutputKinds {
public:
    // Replaces an earlier registration of the same name.
    static void Register(std::string typeName, LoggerOutputFactory factory);
    static bool IsKnown(std::string_view typeName);
    static std::unique_ptr<ILoggerOutput> Create(std::string_view typeName);
    static std::vector<std::string> Names();
};

}  // namespace velmora::logging
