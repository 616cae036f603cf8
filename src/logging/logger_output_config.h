#pragma once
// What an output configuration supplies to the logger.
#include <string>
#include <vector>

#include <velmora/logging/category_config.h>
#include <velmora/logging/output_provider_type.h>
#include <velmora/logging/severity.h>

namespace velmora::logging {

class ILoggerOutputConfig {
public:
    virtual ~ILoggerOutputConfig() = default;
    // Category rules, or nullptr for none. Read when the configuration is registered.
    virtual const std::vector<CategoryConfig>* Categories() const = 0;
    // Severities the output receives. Read when a line is judged; a
    // configuration whose answer changes calls NotifyTypeFilterChanged().
    virtual Severity TypeFilter() const = 0;
    virtual OutputProviderType GetOutputProviderType() const = 0;
    // True: this configuration replaces the logger's built-in output.
    virtual bool DisableBuiltInOutput() const = 0;
    // Qualified type name used in diagnostics; defaults to the C++ type name
    // with "::" written as ".".
    virtual std::string ConfigTypeName() const;
};

// Tells every logger that a configuration's TypeFilter() answers differently
// now. The loggers' quick "does anyone accept this severity" test keeps the
// union of the filters and reads them again after this call.
void NotifyTypeFilterChanged();

}  // namespace velmora::logging
