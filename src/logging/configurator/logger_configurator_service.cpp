/*
 * Answers the service's configuration query by asking LoggerConfiguratorOutputLoader on each call,
 * keeping no copy here.
 */
#include "logging/configurator/logger_configurator_service.h"

#include "logging/configurator/logger_configurator_output_loader.h"

namespace velmora::logging {

std::shared_ptr<LoggerConfiguratorConfigNode> LoggerConfiguratorService::LoggerOutputConfig() const {
    return LoggerConfiguratorOutputLoader::LoggerOutputConfig();
}

}  // namespace velmora::logging
