/*
 * Answers from the output loader's shared slot on each call and keeps no copy of the node.
 */
#include <velmora/logging_config/logger_configurator_service.h>

#include <velmora/logging_config/logger_configurator_output_loader.h>

namespace velmora::logging_config {

std::shared_ptr<LoggerConfiguratorConfigNode> LoggerConfiguratorService::LoggerOutputConfig() const {
    return LoggerConfiguratorOutputLoader::LoggerOutputConfig();
}

}  // namespace velmora::logging_config
