#pragma once
// Output kind, severity filter and category generation of one kind of build.
#include <string>
#include <string_view>

#include <velmora/logging/engine_output.h>
#include <velmora/logging/output_provider_type.h>
#include <velmora/logging/severity.h>
#include <velmora/serialization/json_type_description.h>

namespace velmora::logging_config {

struct BuildFilterSettings {
    std::string outputType = logging::EngineOutput::kTypeName;  // full type name of the output kind
    logging::Severity typeFilter = logging::kAnySeverity;
    bool autogenerateCategories = true;

    BuildFilterSettings() = default;
    explicit BuildFilterSettings(logging::Severity filter) : typeFilter(filter) {}

    // `outputType` resolved through the installed type registry (current and
    // former names, "Name, Module" forms), then the known output kinds. A name
    // neither knows yields a kind that cannot be created; the logger reports
    // that when the configuration is registered.
    logging::OutputProviderType GetOutputProviderType() const;
    // Stores the kind's full type name.
    void SetOutputProviderType(const logging::OutputProviderType& type) { outputType = type.name; }

    static logging::OutputProviderType ResolveOutputType(std::string_view typeName);

    static void Describe(serialization::JsonTypeDescriptor<BuildFilterSettings>& d) {
        d.Name("Velmora.FilteredLoggerConfigurator.BuildFilterSettings, LoggerConfigurator");
        d.Field("outputType", &BuildFilterSettings::outputType);
        d.Field("typeFilter", &BuildFilterSettings::typeFilter);
        d.Field("autogenerateCategories", &BuildFilterSettings::autogenerateCategories);
    }
};

}  // namespace velmora::logging_config
