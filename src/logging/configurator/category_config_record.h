#pragma once
// A category rule as stored in the configuration document: CategoryConfig
// with a field description for the object mapper.
#include "logging/category_config.h"
#include "serialization/json_type_description.h"

namespace velmora::logging {

struct CategoryConfigRecord : CategoryConfig {
    using CategoryConfig::CategoryConfig;
    CategoryConfigRecord() = default;
    CategoryConfigRecord(const CategoryConfig& rule) : CategoryConfig(rule) {}  // NOLINT: implicit on purpose

    static void Describe(serialization::JsonTypeDescriptor<CategoryConfigRecord>& d) {
        d.Name("Velmora.FilteredLogger.CategoryConfig, FilteredLogger");
        d.Field<std::string>("category", &CategoryConfig::category);
        d.Field<Severity>("logTypeFilter", &CategoryConfig::logTypeFilter);
        d.Field<std::uint32_t>("minimumPriority", &CategoryConfig::minimumPriority);
        d.Field<bool>("readOnlyCategory", &CategoryConfig::readOnlyCategory);
    }
};

}  // namespace velmora::logging
