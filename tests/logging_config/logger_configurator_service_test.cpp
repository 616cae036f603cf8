/*
 * Boots a headless engine through the registered core start-up and checks the logger configurator
 * as a core service: what it filters, which node it exposes, what teardown leaves behind and which
 * core properties are filled. A test calls StartBuild first, which writes the config, registers
 * the start-up, starts the engine and steps it until the core can be queried. The core is
 * process-wide state, so it is reset before and after each test, alongside the logger and loader
 * state reset by the base fixture.
 */
#include "configurator_fixture.h"
#include <velmora/logging_config/logger_configurator_output_loader.h>
#include <velmora/logging_config/logger_configurator_service.h>
#include <velmora/registry/core.h>
#include <velmora/registry/core_testing.h>
#include <velmora/registry/core_startup.h>
#include <velmora/registry/engine_host_service.h>

namespace velmora::testing {
namespace {

using logging::Log;
using logging::Severity;
using logging_config::ILoggerConfiguratorService;
using logging_config::LoggerConfiguratorOutputLoader;
using registry::Core;

class ConfiguratorServiceTest : public ConfiguratorTest {
protected:
    void SetUp() override {
        ConfiguratorTest::SetUp();
        registry::ResetCoreForTests();
    }
    // Undoes SetUp in reverse: the core goes first, while the base fixture has not yet cleared the
    // type registry.
    void TearDown() override {
        registry::ResetCoreForTests();
        ConfiguratorTest::TearDown();
    }
    // The build's start-up: the configurator's catalogue through RegisterCoreStartup.
    void StartBuild(std::string_view nodeJson) {
        // The raw string ends in an opening quote, so the key can be appended directly.
        // ConfigWithNode would not do here, because it returns a whole document with the node as
        // its single key.
        std::string config = R"({"servicesFacade":{"initializeCoreAutomatically":true},")";
        config.append(kConfiguratorKey).append("\":").append(nodeJson).append("}");
        // The catalogue is handed to RegisterCoreStartup below instead of being installed by Boot.
        Boot(config, /*installTypes=*/false);
        registry::RegisterCoreStartup(engine_.Engine(), logging_config::ConfiguratorCatalogue());
        engine_->Start();
        // The tests assert Core::IsInitialized right after this call, so initialization has to
        // finish within these two frames.
        engine_.Frames(2);
    }
};

TEST_F(ConfiguratorServiceTest, StartUpRegistersTheConfiguredOutputAndTheServiceExposesItsNode) {
    StartBuild(R"({"releaseBuildFilterSettings":{"typeFilter":4}})");
    ASSERT_TRUE(Core::IsInitialized());

    Log::Warning("start-up warning");
    Log::Error("start-up error");
    // The default node would let this warning through, so a count of 0 shows that the configured
    // filter of 4, errors only, was read.
    EXPECT_EQ(OnConsole("start-up warning"), 0);
    EXPECT_EQ(OnConsole("start-up error"), 1);

    auto service = Core::GetService<ILoggerConfiguratorService>();
    ASSERT_TRUE(service);
    EXPECT_TRUE(service->IsInitialized());
    EXPECT_EQ(registry::ServiceTypeName(*service), "Velmora.FilteredLoggerConfigurator.LoggerConfiguratorService");
    ASSERT_TRUE(service->LoggerOutputConfig());
    // Compares pointers: the service must expose the very node the loader holds, and an equal copy
    // would fail.
    EXPECT_EQ(service->LoggerOutputConfig(), LoggerConfiguratorOutputLoader::LoggerOutputConfig());
    EXPECT_EQ(service->LoggerOutputConfig()->TypeFilter(), Severity::Error);
}

TEST_F(ConfiguratorServiceTest, TeardownCompletesAtOnceAndLeavesTheLoggerAsItWas) {
    StartBuild("{}");
    ASSERT_TRUE(Core::IsInitialized());
    // Held across the teardown so that its state can still be queried afterwards.
    auto service = Core::GetService<ILoggerConfiguratorService>();
    ASSERT_TRUE(service);

    bool done = false;
    // The callback writes to a local by reference, so it has to run before the test body ends.
    Core::Deinitialize([&] { done = true; });
    engine_.Frames(1);
    EXPECT_TRUE(done);
    EXPECT_FALSE(service->IsInitialized());

    Log::Info("info after teardown");
    Log::Warning("warning after teardown");
    // The default node filters out info. Zero here and exactly one warning below mean the filter
    // is still in force and no second output prints the line again.
    EXPECT_EQ(OnConsole("info after teardown"), 0);
    EXPECT_EQ(OnConsole("warning after teardown"), 1);
}

struct PropertyCase {
    const char* name;
    // A function rather than an instance, because the parameters are created before any test has
    // started the core.
    std::function<std::shared_ptr<registry::ICoreService>()> service;  // the instance that fills it
};

class CoreProperties : public ConfiguratorServiceTest, public ::testing::WithParamInterface<PropertyCase> {};

// Each core property of this build holds the instance whose identifying type
// is the property's type, and is emptied by the teardown.
TEST_P(CoreProperties, HoldTheServiceOfTheirType) {
    const auto& c = GetParam();
    StartBuild("{}");
    ASSERT_TRUE(Core::IsInitialized());
    const auto expected = c.service();
    // Without this check two null pointers would compare equal below and the test would pass with
    // nothing registered.
    ASSERT_NE(expected, nullptr);
    EXPECT_EQ(Core::Property(c.name), expected);
    Core::Deinitialize();
    engine_.Frames(1);
    // The local pointer still keeps the instance alive, so null here means the property itself was
    // emptied.
    EXPECT_EQ(Core::Property(c.name), nullptr);
}

// The property name doubles as the test name suffix, so it must be unique and made of letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(Cases, CoreProperties,
                         ::testing::Values(PropertyCase{"EngineHost",
                                                        [] {
                                                            // The service interface is cast to the type
                                                            // Core::Property is compared as; a failed cast gives
                                                            // null, which the test's ASSERT_NE reports.
                                                            return std::dynamic_pointer_cast<registry::ICoreService>(
                                                                Core::GetService<registry::IEngineHostService>());
                                                        }},
                                           PropertyCase{"LoggerConfigurator",
                                                        [] {
                                                            return std::dynamic_pointer_cast<registry::ICoreService>(
                                                                Core::GetService<ILoggerConfiguratorService>());
                                                        }}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velmora::testing
