#pragma once
// A headless engine with "Core/config.json" written from the test, the
// configurator registered, and helpers reading what reached the outputs.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "engine_harness.h"
#include <velmora/config/config_tools.h>
#include <velmora/config/config_tools_testing.h>
#include <velmora/logging/logger_output_config_loader_testing.h>
#include <velmora/logging/log.h>
#include <velmora/logging/logger_output_config_loader_testing.h>
#include <velmora/logging_config/configurator_catalogue.h>
#include <velmora/logging_config/logger_configurator_output_loader.h>
#include <velmora/logging_config/logger_configurator_config_node.h>
#include <velmora/support/type_registry.h>

namespace velmora::testing {

inline constexpr const char* kConfiguratorKey =
    "Velmora.FilteredLoggerConfigurator.LoggerConfiguratorConfigNode, LoggerConfigurator";

// {"<configurator key>": nodeJson}
inline std::string ConfigWithNode(std::string_view nodeJson) {
    std::string text = "{\"";
    text.append(kConfiguratorKey).append("\":").append(nodeJson).append("}");
    return text;
}

class ConfiguratorTest : public ::testing::Test {
protected:
    // Writes the document and registers the configurator; the logger is
    // built by the first line the test logs.
    void Boot(std::string_view configJson, bool installTypes = true) {
        config::ResetConfigToolsForTests();
        engine_.WriteResource("Core/config.json", configJson);
        auto catalogue = logging_config::ConfiguratorCatalogue();
        if (installTypes) TypeRegistry::Install(std::make_shared<TypeRegistry>(catalogue));
    }
    // Each test starts as in a fresh process: no providers, no logger yet,
    // no configurator node loaded.
    void SetUp() override {
        logging::ClearLoggerOutputConfigLoadersForTests();
        logging::Log::ResetForTests();
        logging_config::LoggerConfiguratorOutputLoader::ResetForTests();
    }
    void TearDown() override { TypeRegistry::Install(nullptr); }

    // Console lines with exactly this message.
    int OnConsole(std::string_view message) {
        int n = 0;
        for (const auto& l : engine_->GetConsole().Lines()) n += l.message == message ? 1 : 0;
        return n;
    }
    bool ConsoleMentions(std::string_view text) { return !engine_->GetConsole().Find(text).empty(); }

    EngineHarness engine_;
};

}  // namespace velmora::testing
