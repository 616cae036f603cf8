#pragma once
// One per-category rule of an output configuration.
#include <cstdint>
#include <span>
#include <string>

#include <velmora/logging/severity.h>

namespace velmora::logging {

struct CategoryConfig {
    std::string category;                   // e.g. "Ns.Sub.Type.Method" or "Ns.Sub"
    Severity logTypeFilter = kAnySeverity;  // severities this category lets through
    std::uint32_t minimumPriority = 0;      // lower priorities are suppressed
    bool readOnlyCategory = false;          // kept with the rule, not consulted

    CategoryConfig() = default;
    CategoryConfig(std::string name, Severity filter = kAnySeverity, std::uint32_t minPriority = 0,
                   bool readOnly = false)
        : category(std::move(name)), logTypeFilter(filter), minimumPriority(minPriority), readOnlyCategory(readOnly) {}

    static Severity EvaluateSeverityFilter(bool logInfo, bool logWarning, bool logError);
    // From elements 0 (info), 1 (warning) and 2 (error); throws
    // IndexOutOfRangeException when fewer are given.
    static Severity EvaluateSeverityFilter(std::span<const bool> severityStates);

    bool operator==(const CategoryConfig&) const = default;
};

}  // namespace velmora::logging
