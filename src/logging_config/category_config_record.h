#pragma once
// A category rule as stored in the configuration document: CategoryConfig
// with a field description for the object mapper.
#include <velmora/logging/category_config.h>
#include <velmora/serialization/json_type_description.h>

namespace velmora::logging_config {

struct CategoryConfigRecord : logging::CategoryConfig {
    using logging::CategoryConfig::CategoryConfig;
    CategoryConfigRecord() = default;
    CategoryConfigRecord(const logging::CategoryConfig& rule)
        : logging::CategoryConfig(rule) {}  // NOLINT: implicit on purpose

    static void Describe(serialization::JsonTypeDescriptor<CategoryConfigRecord>& d) {
        d.Name("Velmora.FilteredLogger.CategoryConfig, FilteredLogger");
        d.Field<std::string>("category", &logging::CategoryConfig::category);
        d.Field<logging::Severity>("logTypeFilter", &logging::CategoryConfig::logTypeFilter);
        d.Field<std::uint32_t>("minimumPriority", &logging::CategoryConfig::minimumPriority);
        d.Field<bool>("readOnlyCategory", &logging::CategoryConfig::readOnlyCategory);
    }
};

}  // namespace velmora::logging_config
