/*
 * Resolves the output type name of a filter setting to an OutputProviderType. The name is looked
 * up in the current type registry, and the outcome decides whether the result carries just a name,
 * a factory that creates through the registry, or a factory that yields null.
 */
#include "logging/configurator/build_filter_settings.h"

#include <memory>

#include "support/type_registry.h"

namespace velmora::logging {

namespace {
// An output created through the type registry (shared there), owned by the logger.
class RegistryOutput : public ILoggerOutput {
public:
    // Bridges two kinds of ownership: the registry creates shared pointers, while the factory has
    // to return a unique one.
    explicit RegistryOutput(std::shared_ptr<ILoggerOutput> inner) : inner_(std::move(inner)) {}
    void Log(std::string_view message, std::uint32_t priority, Severity severity, const LogContext* context) override {
        inner_->Log(message, priority, severity, context);
    }
    void Log(std::string_view message, std::uint32_t priority, Severity severity) override {
        inner_->Log(message, priority, severity);
    }

private:
    std::shared_ptr<ILoggerOutput> inner_;
};
}  // namespace

OutputProviderType BuildFilterSettings::GetOutputProviderType() const { return ResolveOutputType(outputType); }

OutputProviderType BuildFilterSettings::ResolveOutputType(std::string_view typeName) {
    if (auto registry = TypeRegistry::Current()) {
        if (const TypeInfo* type = registry->Find(typeName)) {
            const std::string& fullName = type->FullName();
            // Known kinds are settled by name alone, before the registry is considered as their
            // creator.
            if (LoggerOutputKinds::IsKnown(fullName)) return OutputProviderType(fullName);
            if (type->CanCreate() && registry->IsAssignableTo<ILoggerOutput>(*type)) {
                // Nothing is created yet; the output is made when the factory runs, and a failed
                // creation is passed on as null.
                return OutputProviderType(fullName, [registry, type]() -> std::unique_ptr<ILoggerOutput> {
                    auto output = registry->Create<ILoggerOutput>(*type);
                    if (!output) return nullptr;
                    return std::make_unique<RegistryOutput>(std::move(output));
                });
            }
            // A registered type that is no output: cannot be created.
            return OutputProviderType(fullName, [] { return std::unique_ptr<ILoggerOutput>(); });
        }
    }
    // With no registry, or a name it does not know, the name is kept as given.
    return OutputProviderType(std::string(typeName));
}

}  // namespace velmora::logging
