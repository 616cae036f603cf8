/*
 * Flattens the node's category rules into one list, cached until a live patch resets it.
 */
#include <velmora/logging_config/logger_configurator_config_node.h>

namespace velmora::logging_config {

const std::vector<logging::CategoryConfig>* LoggerConfiguratorConfigNode::Categories() const {
    if (!allCategories_) {
        auto& all = allCategories_.emplace();
        all.insert(all.end(), predefinedCategories.categories.begin(), predefinedCategories.categories.end());
        all.insert(all.end(), customCategories.begin(), customCategories.end());
        for (const auto& group : groupedCategories)
            all.insert(all.end(), group.categories.begin(), group.categories.end());
    }
    // The pointer refers into the cache, so it dangles once OnContentExternallyUpdated resets it;
    // callers must fetch it again.
    return &*allCategories_;
}

}  // namespace velmora::logging_config
