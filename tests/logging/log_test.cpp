/*
 * Tests the static Log facade: where lines go by default, how the categories of the calling
 * function decide, and how providers are loaded when the first line builds the logger. The facade
 * keeps one logger for the process, and the listener in fresh_logger.h resets it before each test,
 * so a test starts with no providers or configurations of an earlier one. Tests register a
 * configuration, log directly or through small helper types in named namespaces, and read the
 * result from the captured output, the engine console or standard output.
 */
#include <velmora/logging/log.h>

#include <gtest/gtest.h>

#include "engine_harness.h"
#include "fresh_logger.h"
#include "log_capture.h"
#include <velmora/logging/console_output.h>
#include <velmora/logging/logger_output_initializer.h>
#include <velmora/platform/engine/console.h>
#include <velmora/platform/engine/scene_object.h>

namespace Game::Ads {
// The call sits in a named function because the facade takes the categories from the place of the
// call: Game, Game.Ads, Game.Ads.Banner and Game.Ads.Banner.Show.
struct Banner {
    static void Show(std::uint32_t priority) { velmora::logging::Log::WarningFormat(priority, "shown {0}", priority); }
};
}  // namespace Game::Ads
namespace Game::Shop {
struct Till {
    static bool Asks(velmora::logging::Severity severity) { return velmora::logging::Log::CanDisplayLog(severity); }
    static bool AsksAt(std::uint32_t priority, velmora::logging::Severity severity) {
        return velmora::logging::Log::CanDisplayLog(priority, severity);
    }
    static bool AsksFor(const velmora::logging::ILoggerOutputConfig* config, velmora::logging::Severity severity) {
        return velmora::logging::Log::CanDisplayLog(config, severity);
    }
};
}  // namespace Game::Shop

namespace velmora::logging {
namespace {

using platform::engine::LogType;
using testing::CaptureOutput;
using testing::TestOutputConfig;

struct ContextObject : platform::engine::Object {
    ContextObject() : Object("context") {}
};

// Null when the configuration is not registered or writes to an output that is not a
// CaptureOutput.
CaptureOutput* OutputOf(const ILoggerOutputConfig* config) {
    for (const auto& e : Log::GetLogger().OutputConfigurations())
        if (e->config.get() == config) return dynamic_cast<CaptureOutput*>(e->output.get());
    return nullptr;
}

TEST(LogTest, BuiltInOutputWritesEveryLineToTheEngineConsoleOnce) {
    velmora::testing::EngineHarness engine;
    auto& console = engine->GetConsole();
    // Drops whatever was written before, since the test counts exactly five lines.
    console.Clear();
    const ContextObject context;
    Log::Info("plain");
    Log::Warning("warned", 3u);
    Log::Error([] { return std::string("built"); }, &context);
    Log::InfoFormat(&context, "{0}::Initialize", "Boot");
    Log::ErrorFormat(2, "{0} {{kept}}");  // no arguments: the format is written as it stands
    const auto lines = console.Lines();
    ASSERT_EQ(lines.size(), 5u);
    const std::pair<LogType, std::string> expected[] = {{LogType::Log, "plain"},
                                                        {LogType::Warning, "warned"},
                                                        {LogType::Error, "built"},
                                                        {LogType::Log, "Boot::Initialize"},
                                                        {LogType::Error, "{0} {{kept}}"}};
    for (std::size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i].type, expected[i].first) << i;
        EXPECT_EQ(lines[i].message, expected[i].second) << i;
    }
    EXPECT_EQ(lines[0].context, nullptr);
    EXPECT_EQ(lines[2].context, &context);
    EXPECT_EQ(lines[3].context, &context);
    EXPECT_TRUE(Log::IsCreated());
    EXPECT_TRUE(Log::AutogenerateCategories());  // no provider registered
}

TEST(LogTest, FacadeDerivesCategoriesFromTheCallingFunction) {
    if (!kSourceLocationQualifiedNames) GTEST_SKIP() << "call-site categories need std::source_location";
    auto config = std::make_shared<TestOutputConfig>();
    // The rule asks for priority 2, so the line of priority 1 is dropped and that of priority 2 is
    // written.
    config->SetCategories({{"Game.Ads.Banner.Show", kAnySeverity, 2}});
    ASSERT_TRUE(Log::AddConfig(config));
    Game::Ads::Banner::Show(1);
    Game::Ads::Banner::Show(2);
    EXPECT_EQ(OutputOf(config.get())->Messages(), (std::vector<std::string>{"shown 2"}));
    // Asked from the test body, where the rule does not match, so Info passes; None is refused
    // even so.
    EXPECT_TRUE(Log::CanDisplayLog(Severity::Info));
    EXPECT_FALSE(Log::CanDisplayLog(Severity::None));
    Log::RemoveConfig(config.get());
    EXPECT_TRUE(Log::CanDisplayLog(config.get(), Severity::None));  // no longer registered
}

struct FacadeCase {
    const char* name;
    Severity severity;
    // Zero also runs the overloads that take no priority.
    std::uint32_t priority;
    bool shown;
};

class FacadeQuestions : public ::testing::TestWithParam<FacadeCase> {};

// The facade's CanDisplayLog answers for the calling function's categories.
TEST_P(FacadeQuestions, UseTheCallersCategories) {
    if (!kSourceLocationQualifiedNames) GTEST_SKIP() << "call-site categories need std::source_location";
    const auto& c = GetParam();
    auto config = std::make_shared<TestOutputConfig>();
    // The narrower Game.Shop rule decides for Till, and Game is not consulted. An Error of
    // priority 0 is therefore refused for 0 < 3, although Game admits errors, and a Warning of
    // priority 3 passes, although Game refuses warnings.
    config->SetCategories({{"Game", Severity::Error}, {"Game.Shop", kAnySeverity, 3}});
    ASSERT_TRUE(Log::AddConfig(config));
    // The flag belongs to the shared logger; it is switched on for this test and put back at the
    // end.
    const bool autogenerate = Log::AutogenerateCategories();
    Log::SetAutogenerateCategories(true);
    if (c.priority == 0) {
        EXPECT_EQ(Game::Shop::Till::Asks(c.severity), c.shown);
        EXPECT_EQ(Game::Shop::Till::AsksFor(config.get(), c.severity), c.shown);
    }
    EXPECT_EQ(Game::Shop::Till::AsksAt(c.priority, c.severity), c.shown);
    Log::SetAutogenerateCategories(autogenerate);
    Log::RemoveConfig(config.get());
}

INSTANTIATE_TEST_SUITE_P(Cases, FacadeQuestions,
                         ::testing::Values(FacadeCase{"WarningBelowThePriority", Severity::Warning, 0, false},
                                           FacadeCase{"WarningAtThePriority", Severity::Warning, 3, true},
                                           FacadeCase{"ErrorBelowThePriority", Severity::Error, 0, false},
                                           FacadeCase{"InfoAbove", Severity::Info, 4, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LogTest, ConsoleOutputWritesLinesToStandardOutput) {
    auto config = std::make_shared<TestOutputConfig>(ConsoleOutput::kTypeName);
    // Set before registration, so no change has to be announced.
    config->typeFilter = Severity::Warning | Severity::Error;
    ASSERT_TRUE(Log::AddConfig(config));
    ::testing::internal::CaptureStdout();
    Log::Info("hidden");
    // "{0,-4}" pads "ab" on the right to four characters. "{1:F1}" rounds the exact tie 2.25 up to
    // 2.3, where printf's "%.1f" would usually give 2.2.
    Log::WarningFormat("{0,-4}|{1:F1}", "ab", 2.25);
    Log::Error("last");
    // Empties the stdio buffer before the captured text is read.
    std::fflush(stdout);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "ab  |2.3\nlast\n");
}

// A provider whose configuration replaces the built-in output; it logs while
// the logger is being built, and can report a changed configuration.
class TestLoader : public ILoggerOutputConfigLoader {
public:
    // The factory gives the loader away as a unique_ptr, so the test reaches it through this
    // pointer, set by the constructor.
    static inline TestLoader* instance = nullptr;
    // True when Load ran while Log::IsCreated() was still false.
    static inline bool createdWhileConstructing = false;
    std::shared_ptr<TestOutputConfig> config = std::make_shared<TestOutputConfig>();
    bool autogenerate = false;
    TestLoader() { instance = this; }
    bool AutogenerateCategories() const override { return autogenerate; }
    std::shared_ptr<ILoggerOutputConfig> Load() override {
        createdWhileConstructing = !Log::IsCreated();
        Log::Warning("loading logger configuration");  // goes straight to the engine console
        return config;
    }
};

class NothingLoader : public ILoggerOutputConfigLoader {
public:
    bool AutogenerateCategories() const override { return true; }  // ignored: it yields nothing
    std::shared_ptr<ILoggerOutputConfig> Load() override { return nullptr; }
};

TEST(LogTest, ProvidersAreLoadedWhenTheLoggerIsBuilt) {
    velmora::testing::EngineHarness engine;
    LoggerOutputConfigLoaders::Register("Tests.NothingLoader", [] { return std::make_unique<NothingLoader>(); });
    LoggerOutputConfigLoaders::Register("Tests.TestLoader", [] { return std::make_unique<TestLoader>(); });
    // A factory that throws contributes no loader and does not stop the others, which leaves the
    // two loaders counted below.
    LoggerOutputConfigLoaders::Register("Tests.Broken", []() -> std::unique_ptr<ILoggerOutputConfigLoader> {
        throw std::runtime_error("cannot create");
    });
    // The first line builds the logger and so runs the three factories.
    Log::Info("first line");
    ASSERT_NE(TestLoader::instance, nullptr);
    EXPECT_TRUE(TestLoader::createdWhileConstructing);
    // NothingLoader answers true but yields no configuration, so TestLoader's false decides.
    EXPECT_FALSE(Log::AutogenerateCategories());
    EXPECT_EQ(Log::GetLogger().OutputInitializer()->Loaders().size(), 2u);
    const auto console = engine->GetConsole().Lines();
    ASSERT_EQ(console.size(), 1u);  // the built-in output was replaced
    EXPECT_EQ(console[0].message, "loading logger configuration");
    EXPECT_EQ(console[0].type, LogType::Warning);
    auto* output = OutputOf(TestLoader::instance->config.get());
    ASSERT_NE(output, nullptr);
    EXPECT_EQ(output->Messages(), (std::vector<std::string>{"first line"}));

    // A changed configuration is registered again, and the flag re-read.
    auto replacement = std::make_shared<TestOutputConfig>();
    // Changed before the event, because the flag is read again when the event is handled.
    TestLoader::instance->autogenerate = true;
    auto old = TestLoader::instance->config;
    TestLoader::instance->LoggerOutputConfigChangedFrom.Raise(replacement, old);
    EXPECT_TRUE(Log::AutogenerateCategories());
    const auto entries = Log::GetLogger().OutputConfigurations();
    // The replacement took the old configuration's place instead of joining it.
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0]->config.get(), replacement.get());
}

}  // namespace
}  // namespace velmora::logging
