#pragma once
// Creates the registered output-configuration providers when the logger is
// built, registers their configurations and keeps them registered when a
// provider reports a change.
#include <memory>
#include <string>
#include <vector>

#include <velmora/logging/logger_output_config_loader.h>
#include <velmora/support/event.h>

namespace velmora::logging {

class Logger;

class LoggerOutputInitializer {
public:
    explicit LoggerOutputInitializer(Logger& logger) : logger_(logger) {}
    LoggerOutputInitializer(const LoggerOutputInitializer&) = delete;
    LoggerOutputInitializer& operator=(const LoggerOutputInitializer&) = delete;

    // Called once by the logger's constructor.
    void LoadOutputsConfigs();
    const std::vector<std::unique_ptr<ILoggerOutputConfigLoader>>& Loaders() const { return loaders_; }

private:
    std::vector<std::unique_ptr<ILoggerOutputConfigLoader>> GetOutputLoaders() const;
    void OutputLoaderOnLoggerOutputConfigChangedFrom(const std::shared_ptr<ILoggerOutputConfig>& newConfig,
                                                     const std::shared_ptr<ILoggerOutputConfig>& oldConfig);

    Logger& logger_;
    std::vector<std::unique_ptr<ILoggerOutputConfigLoader>> loaders_;
    std::vector<ScopedSubscription> subscriptions_;
};

}  // namespace velmora::logging
