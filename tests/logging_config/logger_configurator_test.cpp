/*
 * Follows the configurator node from JSON text to its effect on logged lines. Some tests only
 * parse a node through NodeFrom and inspect its fields, without starting a logger. The others call
 * Boot with a document, log a line, which builds the logger from that document, and then count
 * what reached the console or standard output. Live patches go through ConfigTools::ApplyPatch and
 * must show in the next logged line. Since the console accumulates lines, counts taken later in a
 * test include earlier ones unless it is cleared.
 */
#include <cstdio>
#include <fstream>
#include <iterator>
#include <tuple>

#include "configurator_fixture.h"
#include <velmora/config/config.h>
#include <velmora/logging/console_output.h>
#include <velmora/logging_config/logger_configurator_output_loader.h>
#include <velmora/serialization/json_text.h>
#include <velmora/support/source_location.h>

namespace Game::Ads {
// Gives the category tests a call site inside Game::Ads; the priority is passed on to be weighed
// against a rule's minimumPriority.
struct Banner {
    static void Show(std::uint32_t priority) { velmora::logging::Log::Warning("banner warning", priority); }
};
}  // namespace Game::Ads
namespace Game::Menu {
// Logs one warning and one error from the same call site, so a severity rule on Game shows up as a
// difference between the two counts.
struct Screen {
    static void Open() {
        velmora::logging::Log::Warning("menu warning");
        velmora::logging::Log::Error("menu error");
    }
};
}  // namespace Game::Menu

namespace velmora::testing {
namespace {

using config::ConfigTools;
using logging::ConsoleOutput;
using logging::EngineOutput;
using logging::Log;
using logging::Severity;
using logging_config::BuildFilterSettings;
using logging_config::LoggerConfiguratorConfigNode;
using logging_config::LoggerConfiguratorOutputLoader;

// Parses the text and reads the node directly, bypassing the engine, the loader and the type
// registry. The Config is local, so the returned node is used after it has gone.
std::shared_ptr<LoggerConfiguratorConfigNode> NodeFrom(std::string_view configJson) {
    auto config = std::make_shared<config::Config>(serialization::Json::GetPropertyTreeFromJson(configJson));
    return config->GetConfigNode<LoggerConfiguratorConfigNode>();
}

TEST_F(ConfiguratorTest, NodeIsReadFromTheDocumentWithDefaultsForWhatItLacks) {
    struct Case {
        const char* config;
        Severity release;
        const char* outputType;
        bool autogenerate;
        Severity dev;
    };
    // Each row leaves out different fields. The second sets only the release filter, so output
    // type and category generation keep their defaults; the third sets those two and leaves the
    // release filter at warnings and errors.
    const Case cases[] = {
        {"{}", Severity::Warning | Severity::Error, EngineOutput::kTypeName, true, logging::kAnySeverity},
        {R"({"releaseBuildFilterSettings":{"typeFilter":4}})", Severity::Error, EngineOutput::kTypeName, true,
         logging::kAnySeverity},
        {R"({"releaseBuildFilterSettings":{"outputType":"Velmora.FilteredLogger.ConsoleOutput",
             "autogenerateCategories":false},"devBuildFilterSettings":{"typeFilter":1}})",
         Severity::Warning | Severity::Error, ConsoleOutput::kTypeName, false, Severity::Info},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.config);
        auto node = NodeFrom(ConfigWithNode(c.config));
        ASSERT_TRUE(node);
        // TypeFilter follows the release settings here: in the third row the dev filter is info
        // only, yet warnings and errors are expected.
        EXPECT_EQ(node->TypeFilter(), c.release);
        EXPECT_EQ(node->GetOutputProviderType().name, c.outputType);
        EXPECT_EQ(node->CurrentBuildFilterSettings().autogenerateCategories, c.autogenerate);
        EXPECT_EQ(node->devBuildFilterSettings.typeFilter, c.dev);
        EXPECT_EQ(node->editorFilterSettings.typeFilter, logging::kAnySeverity);
        EXPECT_TRUE(node->DisableBuiltInOutput());
        EXPECT_EQ(node->predefinedCategories.name, "Predefined Categories");
        EXPECT_TRUE(node->predefinedCategories.disableNameChanges);
        EXPECT_TRUE(node->predefinedCategories.disableCategoriesChanges);
    }
    // A document without the key gives the defaults too.
    auto absent = NodeFrom("{}");
    ASSERT_TRUE(absent);
    EXPECT_EQ(absent->TypeFilter(), Severity::Warning | Severity::Error);
    // With no rules the list is empty rather than null, so it can be dereferenced.
    EXPECT_TRUE(absent->Categories()->empty());
}

TEST_F(ConfiguratorTest, ShippedDocumentCarriesTheDefaultNode) {
    std::ifstream file(std::string(VELMORA_SOURCE_DIR) + "/demo/Core/config.json");
    ASSERT_TRUE(file) << "demo/Core/config.json";
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    auto tree = serialization::Json::GetPropertyTreeFromJson(text);
    // NodeFrom falls back to defaults when the key is absent, so without this check a document
    // lacking the node would pass everything below.
    ASSERT_TRUE(tree && tree->ContainsPropertyTreeKey(kConfiguratorKey));
    auto shipped = NodeFrom(text);
    ASSERT_TRUE(shipped);
    const LoggerConfiguratorConfigNode defaults;
    const auto& a = shipped->releaseBuildFilterSettings;
    const auto& b = defaults.releaseBuildFilterSettings;
    // Ties the three fields so they are compared together as tuples.
    EXPECT_EQ(std::tie(a.outputType, a.typeFilter, a.autogenerateCategories),
              std::tie(b.outputType, b.typeFilter, b.autogenerateCategories));
    EXPECT_EQ(shipped->devBuildFilterSettings.typeFilter, logging::kAnySeverity);
    EXPECT_EQ(shipped->predefinedCategories.name, "Predefined Categories");
    EXPECT_TRUE(shipped->Categories()->empty());
}

TEST_F(ConfiguratorTest, CategoriesArePredefinedThenCustomThenGroupsInOrder) {
    auto node = NodeFrom(ConfigWithNode(R"({
        "predefinedCategories":{"name":"Predefined Categories","categories":[{"category":"P","logTypeFilter":4}]},
        "customCategories":[{"category":"C","minimumPriority":3}],
        "groupedCategories":[{"name":"g1","categories":[{"category":"G1"}]},
                             {"name":"g2","categories":[{"category":"G2","readOnlyCategory":true}]}]})"));
    ASSERT_TRUE(node);
    const auto* rules = node->Categories();
    ASSERT_TRUE(rules);
    // Fatal on mismatch, because the lines below index the list up to 3.
    ASSERT_EQ(rules->size(), 4u);
    EXPECT_EQ((*rules)[0], logging::CategoryConfig("P", Severity::Error));
    // The rule gives no logTypeFilter, so it accepts any severity and filters by its minimum
    // priority of 3 alone.
    EXPECT_EQ((*rules)[1], logging::CategoryConfig("C", logging::kAnySeverity, 3));
    EXPECT_EQ((*rules)[2].category, "G1");
    EXPECT_EQ((*rules)[3], logging::CategoryConfig("G2", logging::kAnySeverity, 0, true));
    EXPECT_EQ(node->Categories(), rules);  // built once
}

TEST_F(ConfiguratorTest, EditingFlagsStayOutOfTheWrittenNode) {
    LoggerConfiguratorConfigNode node;
    node.groupedCategories.emplace_back("Ads", true);
    // Written as the configuration tooling writes nodes into the document.
    serialization::JsonSerializationArgs args;
    // Fields carrying this attribute type are left out by the writer, so it has to be added before
    // WriteValue runs.
    args.dontSerializeFieldAttributesTypes.emplace_back(typeid(config::DontSerializeToConfig));
    serialization::detail::WriteValue(args, node, nullptr);
    const std::string& text = args.builder;
    EXPECT_EQ(text.find("disableNameChanges"), std::string::npos) << text;
    EXPECT_EQ(text.find("disableCategoriesChanges"), std::string::npos) << text;
    // Proves the group was written at all; on empty output the two checks above would pass for
    // nothing.
    EXPECT_NE(text.find("\"name\":\"Ads\""), std::string::npos) << text;
}

TEST_F(ConfiguratorTest, DefaultNodeReplacesTheBuiltInOutputWithWarningsAndErrors) {
    Boot(ConfigWithNode("{}"));
    Log::Info("plain info");
    Log::Warning("a warning");
    Log::Error("an error");
    EXPECT_EQ(OnConsole("plain info"), 0);
    EXPECT_EQ(OnConsole("a warning"), 1);  // once: the built-in output is gone
    EXPECT_EQ(OnConsole("an error"), 1);
    EXPECT_TRUE(Log::GetLogger().AutogenerateCategories());
    const std::shared_ptr<logging::ILoggerOutputConfig> node = LoggerConfiguratorOutputLoader::LoggerOutputConfig();
    ASSERT_TRUE(node);
    // The logger must use the same node instance the loader holds, not a copy.
    EXPECT_EQ(Log::GetLogger().DefaultOutputConfiguration()->config, node);
}

TEST_F(ConfiguratorTest, ConsoleOutputByRegisteredNameWritesToStandardOutputOnly) {
    // "Name, Module" resolves through the type registry.
    Boot(ConfigWithNode(R"({"releaseBuildFilterSettings":{
        "outputType":"Velmora.FilteredLogger.ConsoleOutput, FilteredLogger","typeFilter":7}})"));
    ::testing::internal::CaptureStdout();
    Log::Info("to standard output");
    // Pushes buffered output into the capture before it is read back.
    std::fflush(stdout);
    const std::string out = ::testing::internal::GetCapturedStdout();
    // An exact match, so the line must appear once, with its newline and no extra text.
    EXPECT_EQ(out, "to standard output\n");
    EXPECT_EQ(OnConsole("to standard output"), 0);
}

TEST_F(ConfiguratorTest, CategoryRulesFilterByTheCallingCode) {
    if (!kSourceLocationQualifiedNames) GTEST_SKIP() << "call-site categories need std::source_location";
    Boot(ConfigWithNode(R"({
        "customCategories":[{"category":"Game","logTypeFilter":4}],
        "groupedCategories":[{"name":"ads","categories":[{"category":"Game.Ads","minimumPriority":2}]}]})"));
    // Both rules cover this call site. Game alone would drop any warning, since its filter is 4,
    // so the result depends on the more specific Game.Ads rule: priority 0 is below its minimum of
    // 2 and is dropped, while priority 2 passes.
    Game::Ads::Banner::Show(0);
    EXPECT_EQ(OnConsole("banner warning"), 0);
    Game::Ads::Banner::Show(2);
    EXPECT_EQ(OnConsole("banner warning"), 1);
    // Only the Game rule covers this call site, so its errors-only filter applies: the warning is
    // dropped and the error passes.
    Game::Menu::Screen::Open();
    EXPECT_EQ(OnConsole("menu warning"), 0);
    EXPECT_EQ(OnConsole("menu error"), 1);
}

TEST_F(ConfiguratorTest, LivePatchReRegistersTheOutputAtOnce) {
    if (!kSourceLocationQualifiedNames) GTEST_SKIP() << "call-site categories need std::source_location";
    Boot(ConfigWithNode(R"({"customCategories":[{"category":"Game","logTypeFilter":4}]})"));
    // This first line builds the logger from the unpatched node, so the patch below has to change
    // a logger already in use.
    Log::Info("info before");
    Game::Menu::Screen::Open();
    EXPECT_EQ(OnConsole("info before"), 0);
    EXPECT_EQ(OnConsole("menu warning"), 0);

    // Every severity, and the Game rule now lets warnings through.
    ConfigTools::ApplyPatch(ConfigWithNode(R"({"releaseBuildFilterSettings":{"typeFilter":7},
                                      "customCategories":[{"category":"Game","logTypeFilter":6}]})"),
                            false);
    Log::Info("info after");
    Game::Menu::Screen::Open();
    EXPECT_EQ(OnConsole("info after"), 1);
    EXPECT_EQ(OnConsole("menu warning"), 1);
    // One error from before the patch and one after it. The warning counts only once because the
    // first was filtered: the rule went from 4, errors, to 6, warnings and errors.
    EXPECT_EQ(OnConsole("menu error"), 2);

    // Category generation follows the patched node.
    ConfigTools::ApplyPatch(ConfigWithNode(R"({"releaseBuildFilterSettings":{"autogenerateCategories":false}})"),
                            false);
    EXPECT_FALSE(Log::GetLogger().AutogenerateCategories());
}

TEST_F(ConfiguratorTest, UnknownOutputKindIsAConfigurationErrorAndLinesStillReachTheConsole) {
    Boot(ConfigWithNode(R"({"releaseBuildFilterSettings":{"outputType":"Velmora.Nowhere.MissingOutput"}})"));
    // The default filter would drop an info line, so seeing it on the console shows that the
    // built-in output is printing unfiltered.
    Log::Info("still shown");
    EXPECT_TRUE(ConsoleMentions("Velmora.Nowhere.MissingOutput")) << "the error names the kind";
    EXPECT_EQ(OnConsole("still shown"), 1);  // the built-in output stays

    // Patched to a good kind: the configured output takes over.
    ConfigTools::ApplyPatch(
        ConfigWithNode(R"({"releaseBuildFilterSettings":{"outputType":"Velmora.FilteredLogger.EngineOutput"}})"),
        false);
    Log::Info("info filtered");
    Log::Warning("warning once");
    EXPECT_EQ(OnConsole("info filtered"), 0);
    // Exactly one, so the built-in output must have been removed when the configured one took
    // over; with both active the line would appear twice.
    EXPECT_EQ(OnConsole("warning once"), 1);

    // Patched back to a bad kind: reported again, the built-in output returns.
    engine_->GetConsole().Clear();
    ConfigTools::ApplyPatch(ConfigWithNode(R"({"releaseBuildFilterSettings":{"outputType":"Velmora.Nowhere.Other"}})"),
                            false);
    EXPECT_TRUE(ConsoleMentions("Velmora.Nowhere.Other"));
    Log::Info("shown again");
    EXPECT_EQ(OnConsole("shown again"), 1);
}

TEST_F(ConfiguratorTest, InTheEditorTheBuiltInOutputStays) {
    // Set before the first logged line, which is when the logger is built and the loader decides
    // whether to apply the node.
    engine_->App().isEditor = true;
    Boot(ConfigWithNode("{}"));
    Log::Info("editor info");
    // The default node would filter this info line out, so a count of one means the built-in
    // output alone handled it.
    EXPECT_EQ(OnConsole("editor info"), 1);
    // In the editor the loader keeps no node, and the logger does not take the node's default of
    // generating categories.
    EXPECT_FALSE(LoggerConfiguratorOutputLoader::LoggerOutputConfig());
    EXPECT_FALSE(Log::GetLogger().AutogenerateCategories());
}

}  // namespace
}  // namespace velmora::testing
