/*
 * Turns a configured output type name into an OutputProviderType that can create the output. The
 * type registry is asked first, so that a name it recognises is replaced by the type's full name;
 * the table of known output kinds then serves the names it holds. Other creatable output types get
 * a factory that goes through the registry, wrapped in RegistryOutput to fit the logger's
 * ownership.
 */
#include <velmora/logging_config/build_filter_settings.h>

#include <memory>

#include <velmora/support/type_registry.h>

namespace velmora::logging_config {

namespace {
// An output created through the type registry (shared there), owned by the logger.
class RegistryOutput : public logging::ILoggerOutput {
public:
    explicit RegistryOutput(std::shared_ptr<logging::ILoggerOutput> inner) : inner_(std::move(inner)) {}
    void Log(std::string_view message, std::uint32_t priority, logging::Severity severity,
             const logging::LogContext* context) override {
        inner_->Log(message, priority, severity, context);
    }
    void Log(std::string_view message, std::uint32_t priority, logging::Severity severity) override {
        inner_->Log(message, priority, severity);
    }

private:
    std::shared_ptr<logging::ILoggerOutput> inner_;
};
}  // namespace

logging::OutputProviderType BuildFilterSettings::GetOutputProviderType() const { return ResolveOutputType(outputType); }

// Nothing is created here; a kind that cannot be created shows itself only when Create returns
// nullptr.
logging::OutputProviderType BuildFilterSettings::ResolveOutputType(std::string_view typeName) {
    if (auto registry = TypeRegistry::Current()) {
        if (const TypeInfo* type = registry->Find(typeName)) {
            const std::string& fullName = type->FullName();
            // Known kinds carry no factory, so their creation looks the name up again and uses
            // whatever is registered at that time.
            if (logging::LoggerOutputKinds::IsKnown(fullName)) return logging::OutputProviderType(fullName);
            if (type->CanCreate() && registry->IsAssignableTo<logging::ILoggerOutput>(*type)) {
                // The lambda runs later, when an output is needed, so it captures the registry and
                // the type by value.
                return logging::OutputProviderType(fullName,
                                                   [registry, type]() -> std::unique_ptr<logging::ILoggerOutput> {
                                                       auto output = registry->Create<logging::ILoggerOutput>(*type);
                                                       if (!output) return nullptr;
                                                       // The registry hands out a shared_ptr, which cannot
                                                       // give up ownership to a unique_ptr; the wrapper
                                                       // holds the share instead.
                                                       return std::make_unique<RegistryOutput>(std::move(output));
                                                   });
            }
            // A registered type that is no output: cannot be created.
            return logging::OutputProviderType(fullName, [] { return std::unique_ptr<logging::ILoggerOutput>(); });
        }
    }
    // Without a registry, or when it does not find the name, the text is kept as given and must
    // match a known kind exactly.
    return logging::OutputProviderType(std::string(typeName));
}

}  // namespace velmora::logging_config
