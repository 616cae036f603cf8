#pragma once
// The logger configurator's settings node: output kind, severity filter,
// category generation and category rules of the logger's configured output.
// Keyed in the configuration document by its registered type name.
#include <optional>
#include <string>
#include <vector>

#include <velmora/config/config_node.h>
#include <velmora/logging/logger_output_config.h>
#include <velmora/logging_config/build_filter_settings.h>
#include <velmora/logging_config/category_group.h>

namespace velmora::logging_config {

class LoggerConfiguratorConfigNode : public config::JsonConfigNode, public logging::ILoggerOutputConfig {
public:
    static constexpr const char* kTypeName =
        "Velmora.FilteredLoggerConfigurator.LoggerConfiguratorConfigNode, LoggerConfigurator";

    BuildFilterSettings releaseBuildFilterSettings{logging::Severity::Warning | logging::Severity::Error};
    BuildFilterSettings devBuildFilterSettings;
    BuildFilterSettings editorFilterSettings;
    CategoryGroup predefinedCategories{"Predefined Categories", true};
    std::vector<CategoryConfigRecord> customCategories;
    std::vector<CategoryGroup> groupedCategories;

    // The product is built as a release build; the other settings are carried
    // in the document only.
    const BuildFilterSettings& CurrentBuildFilterSettings() const { return releaseBuildFilterSettings; }

    // Predefined rules, then custom ones, then each group's in order. Built on
    // first read; a live patch builds it again.
    const std::vector<logging::CategoryConfig>* Categories() const override;
    logging::Severity TypeFilter() const override { return CurrentBuildFilterSettings().typeFilter; }
    logging::OutputProviderType GetOutputProviderType() const override {
        return CurrentBuildFilterSettings().GetOutputProviderType();
    }
    bool DisableBuiltInOutput() const override { return true; }
    std::string ConfigTypeName() const override {
        return "Velmora.FilteredLoggerConfigurator.LoggerConfiguratorConfigNode";
    }

    // A live patch may change the rules and the filter.
    void OnContentExternallyUpdated() override {
        allCategories_.reset();
        logging::NotifyTypeFilterChanged();
    }

    static void Describe(serialization::JsonTypeDescriptor<LoggerConfiguratorConfigNode>& d) {
        d.Name(kTypeName).Base<config::JsonConfigNode>().Implements<logging::ILoggerOutputConfig>();
        d.Field("releaseBuildFilterSettings", &LoggerConfiguratorConfigNode::releaseBuildFilterSettings);
        d.Field("devBuildFilterSettings", &LoggerConfiguratorConfigNode::devBuildFilterSettings);
        d.Field("editorFilterSettings", &LoggerConfiguratorConfigNode::editorFilterSettings);
        d.Field("predefinedCategories", &LoggerConfiguratorConfigNode::predefinedCategories);
        d.Field("customCategories", &LoggerConfiguratorConfigNode::customCategories);
        d.Field("groupedCategories", &LoggerConfiguratorConfigNode::groupedCategories);
        d.Skip(&LoggerConfiguratorConfigNode::allCategories_);
    }

private:
    mutable std::optional<std::vector<logging::CategoryConfig>> allCategories_;
};

// The configurator node under a name of its own; adds nothing.
class LoggerOutputConfig : public LoggerConfiguratorConfigNode {
public:
    static void Describe(serialization::JsonTypeDescriptor<LoggerOutputConfig>& d) {
        d.Name("Velmora.FilteredLoggerConfigurator.LoggerOutputConfig, LoggerConfigurator")
            .Base<LoggerConfiguratorConfigNode>();
    }
};

}  // namespace velmora::logging_config
