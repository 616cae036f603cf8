#pragma once
// A named group of category rules. The two flags belong to the editing tools
// and are left out when the node is written into the configuration document.
#include <string>
#include <vector>

#include <velmora/config/config_node.h>
#include <velmora/logging_config/category_config_record.h>

namespace velmora::logging_config {

struct CategoryGroup {
    bool disableNameChanges = false;
    bool disableCategoriesChanges = false;
    std::string name = "New Group";
    std::vector<CategoryConfigRecord> categories;

    CategoryGroup() = default;
    explicit CategoryGroup(std::string groupName) : disableNameChanges(true), name(std::move(groupName)) {}
    CategoryGroup(std::string groupName, bool disableCategoryEdits)
        : disableNameChanges(true), disableCategoriesChanges(disableCategoryEdits), name(std::move(groupName)) {}

    static void Describe(serialization::JsonTypeDescriptor<CategoryGroup>& d) {
        d.Name("Velmora.FilteredLoggerConfigurator.CategoryGroup, LoggerConfigurator");
        d.Field("disableNameChanges", &CategoryGroup::disableNameChanges).Marker<config::DontSerializeToConfig>();
        d.Field("disableCategoriesChanges", &CategoryGroup::disableCategoriesChanges)
            .Marker<config::DontSerializeToConfig>();
        d.Field("name", &CategoryGroup::name);
        d.Field("categories", &CategoryGroup::categories);
    }
};

}  // namespace velmora::logging_config
