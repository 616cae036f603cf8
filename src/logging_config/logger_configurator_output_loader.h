#pragma once
// Provides the configurator node to the logger: loads it from the
// configuration when the logger is built and, when a live patch updates the
// node, reports it changed so that the logger registers it again at once.
#include <memory>

#include <velmora/logging/logger_output_config_loader.h>
#include <velmora/logging_config/logger_configurator_config_node.h>
#include <velmora/support/event.h>

namespace velmora::logging_config {

class LoggerConfiguratorOutputLoader : public logging::ILoggerOutputConfigLoader {
public:
    static constexpr const char* kTypeName =
        "Velmora.FilteredLoggerConfigurator.LoggerConfiguratorOutputLoader, LoggerConfigurator";

    // False when no node is loaded.
    bool AutogenerateCategories() const override;
    // The node from the configuration (defaults when the document has none);
    // nothing in the editor, without a running engine, or when the
    // configuration cannot be loaded.
    std::shared_ptr<logging::ILoggerOutputConfig> Load() override;

    // The node last loaded by any instance; nullptr before.
    static std::shared_ptr<LoggerConfiguratorConfigNode> LoggerOutputConfig();
    // Forgets the last loaded node (tests only).
    static void ResetForTests();

private:
    void OnConfigNodeUpdatedExternally();

    ScopedSubscription nodeUpdated_;
};

}  // namespace velmora::logging_config
