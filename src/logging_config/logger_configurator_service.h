#pragma once
// Registry service exposing the configurator node the logger was built with.
// It does not touch the logger: the node is loaded while the logger is built.
#include <functional>
#include <memory>

#include <velmora/logging_config/logger_configurator_config_node.h>
#include <velmora/registry/async_core_service.h>
#include <velmora/logging_config/logger_configurator_service_interface.h>

namespace velmora::logging_config {

class LoggerConfiguratorService : public registry::AsyncCoreService, public virtual ILoggerConfiguratorService {
public:
    static constexpr const char* kTypeName =
        "Velmora.FilteredLoggerConfigurator.LoggerConfiguratorService, LoggerConfigurator";

    std::shared_ptr<LoggerConfiguratorConfigNode> LoggerOutputConfig() const override;

protected:
    // Both complete at once.
    void OnInitialize(std::function<void(bool success)> done) override { done(true); }
    void OnDeinitialize(std::function<void()> done) override { done(); }
};

}  // namespace velmora::logging_config
