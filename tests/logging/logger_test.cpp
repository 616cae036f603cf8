#include "logging/logger.h"

#include <gtest/gtest.h>

#include <atomic>
#include <source_location>
#include <thread>

#include "log_capture.h"
#include "logging/engine_output.h"

namespace Game::Ads {
struct Banner {
    static void Show(velmora::logging::Logger& logger, std::uint32_t priority, velmora::logging::Severity severity) {
        logger.Log("Banner.Show", priority, severity, std::source_location::current().function_name());
    }
};
}  // namespace Game::Ads
namespace Game::Menu {
struct Screen {
    static void Open(velmora::logging::Logger& logger, std::uint32_t priority, velmora::logging::Severity severity) {
        logger.Log("Menu.Open", priority, severity, std::source_location::current().function_name());
    }
};
}  // namespace Game::Menu
namespace Other {
struct Thing {
    static void Run(velmora::logging::Logger& logger, velmora::logging::Severity severity) {
        logger.Log("Other.Run", 0, severity, std::source_location::current().function_name());
    }
};
}  // namespace Other

namespace velmora::logging {
namespace {

using testing::CaptureOutput;
using testing::TestOutputConfig;

CaptureOutput* OutputOf(const Logger& logger, const ILoggerOutputConfig* config) {
    for (const auto& e : logger.OutputConfigurations())
        if (e->config.get() == config) return dynamic_cast<CaptureOutput*>(e->output.get());
    return nullptr;
}

std::vector<const ILoggerOutputConfig*> Configs(const Logger& logger) {
    std::vector<const ILoggerOutputConfig*> out;
    for (const auto& e : logger.OutputConfigurations()) out.push_back(e->config.get());
    return out;
}

class LoggerTest : public ::testing::Test {
protected:
    Logger logger{Logger::WithoutProviders{}};
    const ILoggerOutputConfig* builtIn = logger.BuiltInOutputConfiguration()->config.get();

    std::shared_ptr<TestOutputConfig> Add(Severity filter = kAnySeverity, std::vector<CategoryConfig> rules = {},
                                          bool disableBuiltIn = true) {
        auto c = std::make_shared<TestOutputConfig>();
        c->typeFilter = filter;
        c->disableBuiltIn = disableBuiltIn;
        if (!rules.empty()) c->SetCategories(std::move(rules));
        EXPECT_TRUE(logger.AddConfig(c));
        return c;
    }
};

TEST_F(LoggerTest, CategoryRulesPickTheMostSpecificMatch) {
    auto config = Add(kAnySeverity, {{"Game", Severity::Error}, {"Game.Ads", kAnySeverity, 2}});
    logger.SetAutogenerateCategories(true);
    Game::Ads::Banner::Show(logger, 0, Severity::Warning);  // Game.Ads matches first, priority too low
    Game::Ads::Banner::Show(logger, 2, Severity::Warning);
    Game::Menu::Screen::Open(logger, 5, Severity::Warning);  // Game allows errors only
    Game::Menu::Screen::Open(logger, 0, Severity::Error);
    Other::Thing::Run(logger, Severity::Info);  // no rule for it
    std::vector<std::string> expected = {"Banner.Show", "Menu.Open", "Other.Run"};
    EXPECT_EQ(OutputOf(logger, config.get())->Messages(), expected);

    // Without generated categories every line whose severity passes is delivered.
    logger.SetAutogenerateCategories(false);
    Game::Ads::Banner::Show(logger, 0, Severity::Warning);
    Game::Menu::Screen::Open(logger, 0, Severity::Info);
    EXPECT_EQ(OutputOf(logger, config.get())->Lines().size(), 5u);
}

TEST_F(LoggerTest, DecisionTableWithSuppliedCategories) {
    auto config = Add(Severity::Warning | Severity::Error, {{"Game", Severity::Error}, {"Game.Ads", kAnySeverity, 2}});
    const CategoryList ads = {"Game", "Game.Ads", "Game.Ads.Banner", "Game.Ads.Banner.Show"};
    const CategoryList menu = {"Game", "Game.Menu"};
    const CategoryList none;
    const struct {
        const CategoryList* categories;
        std::uint32_t priority;
        Severity severity;
        bool expected;
    } cases[] = {
        {&ads, 0, Severity::Warning, false}, {&ads, 2, Severity::Warning, true},  {&ads, 9, Severity::Info, false},
        {&menu, 0, Severity::Warning, false}, {&menu, 0, Severity::Error, true},   {&none, 0, Severity::Warning, true},
        {nullptr, 0, Severity::Warning, true}, {&ads, 9, Severity::None, false},
    };
    for (const auto& c : cases) {
        const CategoryList* cats = c.categories;
        EXPECT_EQ(logger.CanDisplayLog(config.get(), c.priority, c.severity, cats), c.expected)
            << (c.categories ? c.categories->back() : "none") << " " << c.priority << " " << SeverityName(c.severity);
    }
    // The default configuration is the one that replaced the built-in output.
    const CategoryList* cats = &menu;
    EXPECT_FALSE(logger.CanDisplayLog(0, Severity::Warning, cats));
    // Unregistered configurations let everything through.
    TestOutputConfig stranger;
    EXPECT_TRUE(logger.CanDisplayLog(&stranger, 0, Severity::Info, cats));
}

TEST_F(LoggerTest, TypeFilterWinsOverCategories) {
    auto config = Add(Severity::Error, {{"Game", kAnySeverity}});
    logger.SetAutogenerateCategories(true);
    for (Severity s : {Severity::Info, Severity::Warning, Severity::Error, Severity::None})
        Game::Ads::Banner::Show(logger, 0, s);
    ASSERT_EQ(OutputOf(logger, config.get())->Lines().size(), 1u);
    EXPECT_EQ(OutputOf(logger, config.get())->Lines()[0].severity, Severity::Error);
}

TEST_F(LoggerTest, BuiltInOutputIsReplacedAndReturned) {
    EXPECT_EQ(logger.DefaultOutputConfiguration(), nullptr);  // until the first registration change
    auto keep = Add(kAnySeverity, {}, false);
    EXPECT_EQ(Configs(logger), (std::vector<const ILoggerOutputConfig*>{builtIn, keep.get()}));
    EXPECT_EQ(logger.DefaultOutputConfiguration()->config.get(), builtIn);

    auto a = Add();
    auto b = Add();
    EXPECT_EQ(Configs(logger), (std::vector<const ILoggerOutputConfig*>{keep.get(), a.get(), b.get()}));
    EXPECT_EQ(logger.DefaultOutputConfiguration()->config.get(), a.get());
    logger.RemoveConfig(a.get());
    EXPECT_EQ(Configs(logger), (std::vector<const ILoggerOutputConfig*>{keep.get(), b.get()}));
    EXPECT_EQ(logger.DefaultOutputConfiguration()->config.get(), b.get());
    logger.RemoveConfig(b.get());
    EXPECT_EQ(Configs(logger), (std::vector<const ILoggerOutputConfig*>{keep.get(), builtIn}));
    EXPECT_EQ(logger.DefaultOutputConfiguration()->config.get(), builtIn);
    logger.RemoveConfig(b.get());  // not registered: nothing happens
    EXPECT_EQ(Configs(logger).size(), 2u);
}

TEST_F(LoggerTest, SameConfigTwiceWarnsOnceAndKeepsOneEntry) {
    auto config = Add();
    EXPECT_FALSE(logger.AddConfig(config));
    EXPECT_EQ(Configs(logger), (std::vector<const ILoggerOutputConfig*>{config.get()}));
    const auto lines = OutputOf(logger, config.get())->Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].message, "You are trying to load already loaded config.");
    EXPECT_EQ(lines[0].severity, Severity::Warning);
}

TEST_F(LoggerTest, ConfigurationsOfOneKindShareTheirOutput) {
    auto a = Add();
    auto b = Add(Severity::Error);
    ASSERT_EQ(OutputOf(logger, a.get()), OutputOf(logger, b.get()));
    logger.Log("both", 0, Severity::Error);
    logger.Log("one", 0, Severity::Info);
    EXPECT_EQ(OutputOf(logger, a.get())->Messages(), (std::vector<std::string>{"both", "both", "one"}));
}

TEST_F(LoggerTest, RulesAreSortedMostSpecificFirstAndDeduplicated) {
    auto config = Add(kAnySeverity, {{"A", Severity::Info},
                                     {"A.B.C", Severity::Info},
                                     {"X.Y", Severity::Info},
                                     {"A.B", Severity::Info},
                                     {"X.Y", Severity::Error},
                                     {"A", Severity::Error},
                                     {"A.B.C", Severity::Error}});
    const auto entries = logger.OutputConfigurations();
    std::vector<std::pair<std::string, Severity>> rules;
    for (const auto& r : entries.back()->sortedCategories) rules.emplace_back(r.category, r.logTypeFilter);
    const std::vector<std::pair<std::string, Severity>> expected = {
        {"A.B.C", Severity::Info}, {"X.Y", Severity::Info}, {"A.B", Severity::Info}, {"A", Severity::Info}};
    EXPECT_EQ(rules, expected);
    EXPECT_EQ(OutputOf(logger, config.get())->Messages(),
              (std::vector<std::string>{"Output config 'Tests.TestOutputConfig' contains duplicate categories:\n"
                                        "A.B.C\nX.Y\nA\n"
                                        "First found category will be used and duplicates will be removed. Remove "
                                        "duplicates from config to get rid of this warning."}));
}

TEST_F(LoggerTest, MessagesAreBuiltOnlyForAcceptingOutputs) {
    auto a = Add(Severity::Error);
    auto b = Add(Severity::Error);
    int calls = 0;
    const auto builder = [&] {
        ++calls;
        return std::string("built");
    };
    logger.Log(builder, 0, Severity::Info);
    EXPECT_EQ(calls, 0);
    logger.Log(builder, 0, Severity::Error);
    EXPECT_EQ(calls, 2);  // once per accepting output

    logger.LogFormat(MessageArgs("{0}::Initialize", "Boot"), 0, Severity::Error);
    logger.LogFormat(MessageArgs("{0} kept {{braces}}"), 0, Severity::Error);
    const int n1 = 1, n2 = 2, n3 = 3, n4 = 4;
    const auto four = FormatArgs(n1, n2, n3, n4);  // holds references: arguments must outlive it
    logger.LogFormat(MessageArgs("{3}{2}{1}{0}", four.Span()), 0, Severity::Error);
    logger.LogFormat(MessageArgs("{1}", 1), 0, Severity::Error);  // bad index: reported in the line
    const auto lines = OutputOf(logger, a.get())->Messages();
    ASSERT_EQ(lines.size(), 10u);
    EXPECT_EQ(lines[2], "Boot::Initialize");
    EXPECT_EQ(lines[4], "{0} kept {{braces}}");
    EXPECT_EQ(lines[6], "4321");
    EXPECT_NE(lines[8].find("[format error: Index (zero based)"), std::string::npos);
}

TEST_F(LoggerTest, ContextReachesTheFourArgumentLog) {
    auto config = Add();
    const auto* context = reinterpret_cast<const LogContext*>(&config);  // only compared, never used
    logger.Log("with", 0, Severity::Info, context);
    logger.Log("without", 0, Severity::Info);
    const auto lines = OutputOf(logger, config.get())->Lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(lines[0].withContext);
    EXPECT_EQ(lines[0].context, context);
    EXPECT_FALSE(lines[1].withContext);
}

TEST_F(LoggerTest, UnknownOutputKindIsAConfigurationErrorAtRegistration) {
    auto good = Add(kAnySeverity, {}, false);
    auto bad = std::make_shared<TestOutputConfig>("No.Such.Output");
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(logger.AddConfig(bad));
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("output type 'No.Such.Output' cannot be created"), std::string::npos) << err;
    EXPECT_EQ(Configs(logger).size(), 2u);  // built-in output and `good`; nothing replaced
    const auto lines = OutputOf(logger, good.get())->Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].severity, Severity::Error);
    logger.Log("still fine", 0, Severity::Info);
    EXPECT_EQ(OutputOf(logger, good.get())->Lines().size(), 2u);
}

// An output that registers another configuration while a line is dispatched.
class RegisteringOutput : public testing::CaptureOutput {
public:
    static constexpr const char* kTypeName = "Tests.RegisteringOutput";
    static inline Logger* logger = nullptr;
    static inline std::shared_ptr<TestOutputConfig> next;
    void Log(std::string_view m, std::uint32_t p, Severity s) override {
        CaptureOutput::Log(m, p, s);
        if (next) logger->AddConfig(std::exchange(next, nullptr));
    }
};

TEST_F(LoggerTest, DispatchSeesConfigurationsAddedDuringTheWalk) {
    class Registering : public TestOutputConfig {
    public:
        OutputProviderType GetOutputProviderType() const override { return OutputProviderType::Of<RegisteringOutput>(); }
    };
    auto first = std::make_shared<Registering>();
    first->disableBuiltIn = true;
    ASSERT_TRUE(logger.AddConfig(first));
    RegisteringOutput::logger = &logger;
    RegisteringOutput::next = std::make_shared<TestOutputConfig>();
    auto second = RegisteringOutput::next;
    logger.Log("line", 0, Severity::Info);
    EXPECT_EQ(OutputOf(logger, second.get())->Messages(), (std::vector<std::string>{"line"}));
}

TEST_F(LoggerTest, LogsFromManyThreadsWhileConfigurationsChange) {
    auto config = Add(kAnySeverity, {{"Game.Ads", Severity::Error}});
    logger.SetAutogenerateCategories(true);
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) Game::Ads::Banner::Show(logger, 0, i % 2 ? Severity::Error : Severity::Info);
        });
    std::thread changer([&] {
        for (int i = 0; i < 200 && !stop; ++i) {
            auto extra = std::make_shared<TestOutputConfig>();
            logger.AddConfig(extra);
            logger.RemoveConfig(extra.get());
        }
    });
    for (auto& t : threads) t.join();
    stop = true;
    changer.join();
    std::size_t errors = 0;
    for (const auto& l : OutputOf(logger, config.get())->Lines()) errors += l.severity == Severity::Error;
    EXPECT_GE(errors, 3000u);  // every error line reached `config` (extra lines went to the shared output too)
}

TEST(CategoryConfigTest, SeverityFilterFromFlags) {
    EXPECT_EQ(CategoryConfig::EvaluateSeverityFilter(true, false, true), Severity::Info | Severity::Error);
    EXPECT_EQ(CategoryConfig::EvaluateSeverityFilter(false, false, false), Severity::None);
    const bool states[] = {false, true, true};
    EXPECT_EQ(CategoryConfig::EvaluateSeverityFilter(states), Severity::Warning | Severity::Error);
    const bool shortStates[] = {true};
    EXPECT_ANY_THROW(CategoryConfig::EvaluateSeverityFilter(shortStates));
    EXPECT_EQ(CategoryConfig().logTypeFilter, kAnySeverity);
}

}  // namespace
}  // namespace velmora::logging
