/*
 * Drives a Logger built without providers through registration, filtering, dispatch and release. A
 * line is judged for each registered configuration by its type filter and its most specific
 * category rule, and then reaches the output, which configurations of one kind share. Registration
 * changes replace the list as a whole, while lines being written may still use the former one,
 * hence the tests with threads and with outputs that log or change registrations from inside a
 * write or a destructor. Small types in named namespaces supply the calling functions, and
 * recording outputs show what arrived.
 */
#include <velmora/logging/logger.h>

#include <gtest/gtest.h>

#include <atomic>
#include "function_name.h"
#include <thread>

#include "engine_harness.h"
#include "log_capture.h"
#include <velmora/logging/engine_output.h>
#include <velmora/platform/engine/console.h>

namespace Game::Ads {
// Passes the function name itself, so the tests built on it do not depend on std::source_location.
struct Banner {
    static void Show(velmora::logging::Logger& logger, std::uint32_t priority, velmora::logging::Severity severity) {
        logger.Log("Banner.Show", priority, severity, VELMORA_TEST_FUNCTION_NAME());
    }
};
}  // namespace Game::Ads
namespace Game::Menu {
struct Screen {
    static void Open(velmora::logging::Logger& logger, std::uint32_t priority, velmora::logging::Severity severity) {
        logger.Log("Menu.Open", priority, severity, VELMORA_TEST_FUNCTION_NAME());
    }
};
}  // namespace Game::Menu
namespace Other {
struct Thing {
    static void Run(velmora::logging::Logger& logger, velmora::logging::Severity severity) {
        logger.Log("Other.Run", 0, severity, VELMORA_TEST_FUNCTION_NAME());
    }
};
}  // namespace Other

namespace Game::Shop {
struct Till {
    using Logger = velmora::logging::Logger;
    using Severity = velmora::logging::Severity;
    static bool Asks(Logger& logger, std::uint32_t priority, Severity severity) {
        // Null leaves the logger to work out the categories from the calling function, here Asks
        // in Game.Shop.Till.
        const velmora::logging::CategoryList* categories = nullptr;
        return logger.CanDisplayLog(priority, severity, categories);
    }
    static bool AsksFor(Logger& logger, const velmora::logging::ILoggerOutputConfig* config, std::uint32_t priority,
                        Severity severity) {
        const velmora::logging::CategoryList* categories = nullptr;
        return logger.CanDisplayLog(config, priority, severity, categories);
    }
    static void Logs(Logger& logger, std::uint32_t priority, Severity severity) {
        logger.Log("till", priority, severity);
    }
    static void LogsFormat(Logger& logger, std::uint32_t priority, Severity severity) {
        logger.LogFormat(velmora::logging::MessageArgs("till {0}", priority), priority, severity);
    }
};
}  // namespace Game::Shop

namespace velmora::logging {
namespace {

using testing::CaptureOutput;
using testing::TestOutputConfig;

// The pointer is borrowed from the logger's entry: use it only while the configuration is
// registered. Null means an unregistered configuration or an output of another class.
CaptureOutput* OutputOf(const Logger& logger, const ILoggerOutputConfig* config) {
    for (const auto& e : logger.OutputConfigurations())
        if (e->config.get() == config) return dynamic_cast<CaptureOutput*>(e->output.get());
    return nullptr;
}

// Keeps list order, which the tests compare; the pointers serve as identities.
std::vector<const ILoggerOutputConfig*> Configs(const Logger& logger) {
    std::vector<const ILoggerOutputConfig*> out;
    for (const auto& e : logger.OutputConfigurations()) out.push_back(e->config.get());
    return out;
}

class LoggerTest : public ::testing::Test {
protected:
    // Providers are left out, so a test starts with the built-in output alone.
    Logger logger{Logger::WithoutProviders{}};
    // Declared after logger because it is read from it. The logger brings back this same
    // configuration after a replacement ends, so the address stays usable for comparison.
    const ILoggerOutputConfig* builtIn = logger.BuiltInOutputConfiguration()->config.get();

    // Registers a configuration of the default kind. Its settings are filled in first, because
    // registration sorts the rules and may replace the built-in output, which it does by default.
    std::shared_ptr<TestOutputConfig> Add(Severity filter = kAnySeverity, std::vector<CategoryConfig> rules = {},
                                          bool disableBuiltIn = true) {
        auto c = std::make_shared<TestOutputConfig>();
        c->typeFilter = filter;
        c->disableBuiltIn = disableBuiltIn;
        if (!rules.empty()) c->SetCategories(std::move(rules));
        // ASSERT_TRUE cannot be used in a function that returns a value.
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
    // Each name appears once: of the two Banner lines only priority 2 passes, and of the two Menu
    // lines only the error.
    std::vector<std::string> expected = {"Banner.Show", "Menu.Open", "Other.Run"};
    EXPECT_EQ(OutputOf(logger, config.get())->Messages(), expected);

    // Without generated categories every line whose severity passes is delivered.
    logger.SetAutogenerateCategories(false);
    // The rules would refuse both lines; without categories they are added to the three earlier
    // ones, 3 + 2 = 5.
    Game::Ads::Banner::Show(logger, 0, Severity::Warning);
    Game::Menu::Screen::Open(logger, 0, Severity::Info);
    EXPECT_EQ(OutputOf(logger, config.get())->Lines().size(), 5u);
}

TEST_F(LoggerTest, DecisionTableWithSuppliedCategories) {
    // A line must pass both the type filter of the whole configuration and the most specific
    // matching rule. Info with priority 9 fails the filter, although Game.Ads would let it
    // through; a Warning of priority 2 passes both.
    auto config = Add(Severity::Warning | Severity::Error, {{"Game", Severity::Error}, {"Game.Ads", kAnySeverity, 2}});
    const CategoryList ads = {"Game", "Game.Ads", "Game.Ads.Banner", "Game.Ads.Banner.Show"};
    const CategoryList menu = {"Game", "Game.Menu"};
    // An empty list and a null pointer both end up matching no rule here, so the type filter alone
    // decides.
    const CategoryList none;
    const struct {
        const CategoryList* categories;
        std::uint32_t priority;
        Severity severity;
        bool expected;
    } cases[] = {
        {&ads, 0, Severity::Warning, false},   {&ads, 2, Severity::Warning, true}, {&ads, 9, Severity::Info, false},
        {&menu, 0, Severity::Warning, false},  {&menu, 0, Severity::Error, true},  {&none, 0, Severity::Warning, true},
        {nullptr, 0, Severity::Warning, true}, {&ads, 9, Severity::None, false},
    };
    for (const auto& c : cases) {
        const CategoryList* cats = c.categories;
        EXPECT_EQ(logger.CanDisplayLog(config.get(), c.priority, c.severity, cats), c.expected)
            << (c.categories ? c.categories->back() : "none") << " " << c.priority << " " << SeverityName(c.severity);
    }
    // The default configuration is the one that replaced the built-in output.
    const CategoryList* cats = &menu;
    // No configuration is named here. The menu list matches the Game rule, which admits errors
    // only, so the Warning is refused.
    EXPECT_FALSE(logger.CanDisplayLog(0, Severity::Warning, cats));
    // Unregistered configurations let everything through.
    TestOutputConfig stranger;
    // The registered configuration would refuse this Info line, so the answer cannot have come
    // from it.
    EXPECT_TRUE(logger.CanDisplayLog(&stranger, 0, Severity::Info, cats));
}

TEST_F(LoggerTest, TypeFilterWinsOverCategories) {
    // The rule would admit Info and Warning as well, but the configuration's own filter still
    // drops them.
    auto config = Add(Severity::Error, {{"Game", kAnySeverity}});
    logger.SetAutogenerateCategories(true);
    for (Severity s : {Severity::Info, Severity::Warning, Severity::Error, Severity::None})
        Game::Ads::Banner::Show(logger, 0, s);
    ASSERT_EQ(OutputOf(logger, config.get())->Lines().size(), 1u);
    EXPECT_EQ(OutputOf(logger, config.get())->Lines()[0].severity, Severity::Error);
}

TEST_F(LoggerTest, BuiltInOutputIsReplacedAndReturned) {
    EXPECT_EQ(logger.DefaultOutputConfiguration(), nullptr);  // until the first registration change
    // This one asks for no replacement, so it joins behind the built-in output, which stays the
    // default.
    auto keep = Add(kAnySeverity, {}, false);
    EXPECT_EQ(Configs(logger), (std::vector<const ILoggerOutputConfig*>{builtIn, keep.get()}));
    EXPECT_EQ(logger.DefaultOutputConfiguration()->config.get(), builtIn);

    // Both ask for the built-in output to go. It leaves once, and the first of the two becomes the
    // default, not the older `keep`.
    auto a = Add();
    auto b = Add();
    EXPECT_EQ(Configs(logger), (std::vector<const ILoggerOutputConfig*>{keep.get(), a.get(), b.get()}));
    EXPECT_EQ(logger.DefaultOutputConfiguration()->config.get(), a.get());
    // b still replaces the built-in output, so that does not come back, and b becomes the default.
    logger.RemoveConfig(a.get());
    EXPECT_EQ(Configs(logger), (std::vector<const ILoggerOutputConfig*>{keep.get(), b.get()}));
    EXPECT_EQ(logger.DefaultOutputConfiguration()->config.get(), b.get());
    // The last replacement is gone, so the built-in output returns, at the end of the list and not
    // at its old place in front.
    logger.RemoveConfig(b.get());
    EXPECT_EQ(Configs(logger), (std::vector<const ILoggerOutputConfig*>{keep.get(), builtIn}));
    EXPECT_EQ(logger.DefaultOutputConfiguration()->config.get(), builtIn);
    logger.RemoveConfig(b.get());  // not registered: nothing happens
    EXPECT_EQ(Configs(logger).size(), 2u);
}

TEST_F(LoggerTest, SameConfigTwiceWarnsOnceAndKeepsOneEntry) {
    auto config = Add();
    // The second attempt leaves the list as it is but writes one warning, which config receives
    // itself because it is already registered.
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
    // Each configuration judges the line for itself, so the shared output gets it twice. The Info
    // line passes only a's filter and arrives once.
    logger.Log("both", 0, Severity::Error);
    logger.Log("one", 0, Severity::Info);
    EXPECT_EQ(OutputOf(logger, a.get())->Messages(), (std::vector<std::string>{"both", "both", "one"}));
}

TEST_F(LoggerTest, RulesAreSortedMostSpecificFirstAndDeduplicated) {
    // Rules are ordered by depth: A.B.C has three parts, X.Y and A.B two, A one. Rules of equal
    // depth keep the given order, so X.Y stays before A.B. Of a repeated category the first
    // survives, here with Info in each case.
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
}

// Written out in full because the test compares the whole text; the repeated category is listed
// once, on its own line.
constexpr const char* kDuplicateWarning =
    "Output config 'Tests.TestOutputConfig' contains duplicate categories:\n"
    "A\n"
    "First found category will be used and duplicates will be removed. Remove "
    "duplicates from config to get rid of this warning.";

struct DuplicateCase {
    const char* name;
    Severity newFilter;
    bool newDisablesBuiltIn;
};

class DuplicateWarning : public LoggerTest, public ::testing::WithParamInterface<DuplicateCase> {
protected:
    // A member of the derived fixture, so the engine starts after the logger was built and stops
    // before it is destroyed.
    velmora::testing::EngineHarness engine;
};

// The warning about a registration goes to the outputs of the list as it was
// before: here the built-in engine console, whatever the new one admits.
TEST_P(DuplicateWarning, ReachesTheOutputsBeforeTheChange) {
    const auto& c = GetParam();
    engine->GetConsole().Clear();
    auto config = std::make_shared<TestOutputConfig>();
    config->typeFilter = c.newFilter;
    config->disableBuiltIn = c.newDisablesBuiltIn;
    config->SetCategories({{"A", Severity::Info}, {"A", Severity::Error}});
    ASSERT_TRUE(logger.AddConfig(config));
    const auto console = engine->GetConsole().Lines();
    ASSERT_EQ(console.size(), 1u);
    EXPECT_EQ(console[0].message, kDuplicateWarning);
    EXPECT_EQ(console[0].type, platform::engine::LogType::Warning);
    // Holds even for NewAdmitsEverything, since the new configuration was not in the list yet when
    // the warning went out.
    EXPECT_TRUE(OutputOf(logger, config.get())->Lines().empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, DuplicateWarning,
                         ::testing::Values(DuplicateCase{"NewAdmitsOnlyErrors", Severity::Error, true},
                                           DuplicateCase{"NewAdmitsEverything", kAnySeverity, true},
                                           DuplicateCase{"BuiltInStays", kAnySeverity, false}),
                         [](const auto& info) { return std::string(info.param.name); });

struct CallerCase {
    const char* name;
    Severity severity;
    std::uint32_t priority;
    bool shown;
};

class CallerCategories : public LoggerTest, public ::testing::WithParamInterface<CallerCase> {};

// A direct Log call and a CanDisplayLog question without categories both take
// the categories of the calling function.
TEST_P(CallerCategories, DirectCallsUseTheCallersCategories) {
    if (!kSourceLocationQualifiedNames) GTEST_SKIP() << "call-site categories need std::source_location";
    const auto& c = GetParam();
    // Till falls under Game.Shop, so the priority decides and the severity does not: Error at 1 is
    // refused for 1 < 3, although the Game rule admits errors.
    auto config = Add(kAnySeverity, {{"Game", Severity::Error}, {"Game.Shop", kAnySeverity, 3}});
    logger.SetAutogenerateCategories(true);
    EXPECT_EQ(Game::Shop::Till::Asks(logger, c.priority, c.severity), c.shown);
    EXPECT_EQ(Game::Shop::Till::AsksFor(logger, config.get(), c.priority, c.severity), c.shown);
    Game::Shop::Till::Logs(logger, c.priority, c.severity);
    Game::Shop::Till::LogsFormat(logger, c.priority, c.severity);
    EXPECT_EQ(OutputOf(logger, config.get())->Lines().size(), c.shown ? 2u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, CallerCategories,
                         ::testing::Values(CallerCase{"WarningBelowThePriority", Severity::Warning, 0, false},
                                           CallerCase{"WarningAtThePriority", Severity::Warning, 3, true},
                                           CallerCase{"ErrorBelowThePriority", Severity::Error, 1, false},
                                           CallerCase{"InfoAbove", Severity::Info, 9, true}),
                         [](const auto& info) { return std::string(info.param.name); });

struct FilterCase {
    const char* name;
    // The filter when AddConfig runs; the logger must not go on using it once it has changed.
    Severity atRegistration;
    Severity later;
    Severity line;
    bool delivered;
};

class LiveTypeFilter : public LoggerTest, public ::testing::WithParamInterface<FilterCase> {};

// A configuration's TypeFilter is read when each line is judged (the quick
// test once the change is announced).
TEST_P(LiveTypeFilter, IsReadForEveryLine) {
    const auto& c = GetParam();
    auto config = Add(c.atRegistration);
    // MayAccept below depends on the announcement; assigning typeFilter directly would not send
    // it.
    config->SetTypeFilter(c.later);
    logger.Log("line", 0, c.line);
    EXPECT_EQ(OutputOf(logger, config.get())->Lines().size(), c.delivered ? 1u : 0u);
    const CategoryList* none = nullptr;
    EXPECT_EQ(logger.CanDisplayLog(config.get(), 0, c.line, none), c.delivered);
    // The built-in output is replaced, so this is the one configuration left and the quick test
    // must give the exact answer.
    EXPECT_EQ(logger.MayAccept(c.line), c.delivered);
}

// Narrowed and Widened fail if the registered filter is remembered: the first would deliver its
// Warning, the second would drop its Info.
INSTANTIATE_TEST_SUITE_P(
    Cases, LiveTypeFilter,
    ::testing::Values(FilterCase{"Narrowed", kAnySeverity, Severity::Error, Severity::Warning, false},
                      FilterCase{"Widened", Severity::Error, kAnySeverity, Severity::Info, true},
                      FilterCase{"Unchanged", Severity::Error, Severity::Error, Severity::Error, true},
                      FilterCase{"Closed", kAnySeverity, Severity::None, Severity::Error, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LoggerTest, MessagesAreBuiltOnlyForAcceptingOutputs) {
    // Two configurations of one kind share one output, so an accepted message is recorded twice.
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
    // Without arguments the text is not formatted, so the double braces stay double.
    logger.LogFormat(MessageArgs("{0} kept {{braces}}"), 0, Severity::Error);
    const int n1 = 1, n2 = 2, n3 = 3, n4 = 4;
    const auto four = FormatArgs(n1, n2, n3, n4);  // holds references: arguments must outlive it
    logger.LogFormat(MessageArgs("{3}{2}{1}{0}", four.Span()), 0, Severity::Error);
    logger.LogFormat(MessageArgs("{1}", 1), 0, Severity::Error);  // bad index: reported in the line
    const auto lines = OutputOf(logger, a.get())->Messages();
    // One builder line and four formatted ones, written twice each: 5 x 2 = 10. The odd indexes
    // hold the second copies, so the checks step by two.
    ASSERT_EQ(lines.size(), 10u);
    EXPECT_EQ(lines[2], "Boot::Initialize");
    EXPECT_EQ(lines[4], "{0} kept {{braces}}");
    EXPECT_EQ(lines[6], "4321");
    // Index 1 is out of range for a single argument; the error text goes into the line and
    // LogFormat does not throw.
    EXPECT_NE(lines[8].find("[format error: Index (zero based)"), std::string::npos);
}

TEST_F(LoggerTest, ContextReachesTheFourArgumentLog) {
    auto config = Add();
    const auto* context = reinterpret_cast<const LogContext*>(&config);  // only compared, never used
    // A line with a context goes to the output's four-argument Log, one without to the
    // three-argument form; the captured flag tells which ran.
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
    // Asks to replace the built-in output by default, so a failed registration that took half
    // effect would show in the list.
    auto bad = std::make_shared<TestOutputConfig>("No.Such.Output");
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(logger.AddConfig(bad));
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("output type 'No.Such.Output' cannot be created"), std::string::npos) << err;
    EXPECT_EQ(Configs(logger).size(), 2u);  // built-in output and `good`; nothing replaced
    // The failure is also logged as an error, which reaches the configuration already registered.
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
        // next is emptied before AddConfig runs, so a line that comes back here meanwhile cannot
        // register it again.
        if (next) logger->AddConfig(std::exchange(next, nullptr));
    }
};

TEST_F(LoggerTest, DispatchSeesConfigurationsAddedDuringTheWalk) {
    class Registering : public TestOutputConfig {
    public:
        OutputProviderType GetOutputProviderType() const override {
            return OutputProviderType::Of<RegisteringOutput>();
        }
    };
    auto first = std::make_shared<Registering>();
    first->disableBuiltIn = true;
    ASSERT_TRUE(logger.AddConfig(first));
    RegisteringOutput::logger = &logger;
    RegisteringOutput::next = std::make_shared<TestOutputConfig>();
    // A second reference, because the exchange in Log clears next.
    auto second = RegisteringOutput::next;
    logger.Log("line", 0, Severity::Info);
    // The configuration was added after dispatch of the line had begun and still received it,
    // exactly once.
    EXPECT_EQ(OutputOf(logger, second.get())->Messages(), (std::vector<std::string>{"line"}));
}

TEST_F(LoggerTest, LogsFromManyThreadsWhileConfigurationsChange) {
    auto config = Add(kAnySeverity, {{"Game.Ads", Severity::Error}});
    logger.SetAutogenerateCategories(true);
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t)
        threads.emplace_back([&] {
            // Odd i gives an error: 1000 for each thread and 3000 in total.
            for (int i = 0; i < 2000; ++i) Game::Ads::Banner::Show(logger, 0, i % 2 ? Severity::Error : Severity::Info);
        });
    std::thread changer([&] {
        for (int i = 0; i < 200 && !stop; ++i) {
            auto extra = std::make_shared<TestOutputConfig>();
            // These configurations share the capturing output, have no rules and come and go, so
            // some lines may arrive twice or arrive although `config` refuses them. Hence the
            // lower bound below.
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

// An output that removes a configuration while it writes a line.
class RemovingOutput : public testing::CaptureOutput {
public:
    static constexpr const char* kTypeName = "Tests.RemovingOutput";
    static inline Logger* logger = nullptr;
    static inline const ILoggerOutputConfig* remove = nullptr;
    // The last count seen from inside a write, when the dispatching call still counts as a reader.
    static inline std::size_t retiredInside = 0;
    void Log(std::string_view m, std::uint32_t p, Severity s) override {
        CaptureOutput::Log(m, p, s);
        if (remove) logger->RemoveConfig(std::exchange(remove, nullptr));
        retiredInside = logger->RetiredSnapshotCount();
    }
};

struct RetireCase {
    const char* name;
    bool removeWhileDispatching;
    std::size_t retiredInside;  // while the line is being written
};

class RetiredSnapshots : public LoggerTest, public ::testing::WithParamInterface<RetireCase> {};

// A replaced snapshot is freed once no reader is inside the logger, and with
// it a removed configuration's output.
TEST_P(RetiredSnapshots, AreFreedWithTheirOutputs) {
    const auto& c = GetParam();
    class Removing : public TestOutputConfig {
    public:
        OutputProviderType GetOutputProviderType() const override { return OutputProviderType::Of<RemovingOutput>(); }
    };
    auto host = std::make_shared<Removing>();
    ASSERT_TRUE(logger.AddConfig(host));
    // Uses another kind than the host, so the host's entry does not keep this output alive.
    class Other : public TestOutputConfig {
    public:
        OutputProviderType GetOutputProviderType() const override { return OutputProviderType::Of<EngineOutput>(); }
    };
    auto removed = std::make_shared<Other>();
    removed->typeFilter = Severity::Error;  // the line below is not written to it
    ASSERT_TRUE(logger.AddConfig(removed));
    // Watches the output without owning it, so that expired() tells when the logger has let it go.
    std::weak_ptr<ILoggerOutput> output;
    for (const auto& e : logger.OutputConfigurations())
        if (e->config == removed) output = e->output;
    ASSERT_FALSE(output.expired());
    RemovingOutput::logger = &logger;
    RemovingOutput::retiredInside = 0;
    if (c.removeWhileDispatching) {
        // The removal happens inside RemovingOutput::Log. The list being walked is then replaced
        // but still in use, so one retired list is counted until the call returns.
        RemovingOutput::remove = removed.get();
        logger.Log("line", 0, Severity::Info);
    } else {
        logger.RemoveConfig(removed.get());
        logger.Log("line", 0, Severity::Info);
    }
    EXPECT_EQ(RemovingOutput::retiredInside, c.retiredInside);
    EXPECT_EQ(logger.RetiredSnapshotCount(), 0u);
    // Drops the test's own reference to the configuration; the output must be gone as well.
    removed.reset();
    EXPECT_TRUE(output.expired());
}

INSTANTIATE_TEST_SUITE_P(Cases, RetiredSnapshots,
                         ::testing::Values(RetireCase{"RemovedBetweenLines", false, 0},
                                           RetireCase{"RemovedWhileALineIsWritten", true, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

// An output that writes a line through the logger when it is destroyed.
class FarewellOutput : public testing::CaptureOutput {
public:
    static constexpr const char* kTypeName = "Tests.FarewellOutput";
    static inline Logger* logger = nullptr;
    // Runs when the last reference goes, so the static logger must be set before that and still
    // exist.
    ~FarewellOutput() override { logger->Log("farewell", 0, Severity::Warning); }
};

// Freeing a retired snapshot may destroy an output that logs; that line is
// dispatched to the current list while the writer holds its lock.
TEST_F(LoggerTest, AnOutputMayLogWhileItIsReleased) {
    class Farewell : public TestOutputConfig {
    public:
        OutputProviderType GetOutputProviderType() const override { return OutputProviderType::Of<FarewellOutput>(); }
    };
    auto keep = Add();
    FarewellOutput::logger = &logger;
    auto leaving = std::make_shared<Farewell>();
    leaving->disableBuiltIn = false;
    ASSERT_TRUE(logger.AddConfig(leaving));
    // The removal retires the list, frees it and so destroys the output, whose destructor calls
    // Log on this same thread. A Log that waited for the writer's lock would hang here.
    logger.RemoveConfig(leaving.get());
    leaving.reset();
    EXPECT_EQ(logger.RetiredSnapshotCount(), 0u);
    EXPECT_EQ(OutputOf(logger, keep.get())->Messages(), (std::vector<std::string>{"farewell"}));
}

// Counts overlapping writes; a derived output needs no lock of its own.
class CountingOutput : public LockedLoggerOutput {
public:
    static constexpr const char* kTypeName = "Tests.CountingOutput";
    static inline std::atomic<int> inside{0};
    static inline std::atomic<bool> overlapped{false};
    static inline std::size_t lines = 0;  // guarded by the base class
    static inline std::size_t withContext = 0;

protected:
    void Write(std::string_view, std::uint32_t, Severity, const LogContext* context) override {
        // fetch_add returns the former value, so anything but 0 means another thread is inside
        // Write.
        if (inside.fetch_add(1) != 0) overlapped = true;
        ++lines;
        withContext += context != nullptr;
        // Gives other threads a chance to run inside this window, which makes a missing lock show.
        std::this_thread::yield();
        inside.fetch_sub(1);
    }
};

struct LockedCase {
    const char* name;
    int threads;
    int linesEach;
    bool context;
};

class LockedOutput : public LoggerTest, public ::testing::WithParamInterface<LockedCase> {};

TEST_P(LockedOutput, WritesOneLineAtATime) {
    const auto& c = GetParam();
    class Counting : public TestOutputConfig {
    public:
        OutputProviderType GetOutputProviderType() const override { return OutputProviderType::Of<CountingOutput>(); }
    };
    ASSERT_TRUE(logger.AddConfig(std::make_shared<Counting>()));
    // The counters are static and outlive a case, so each case starts them again; `inside` returns
    // to 0 by itself.
    CountingOutput::lines = CountingOutput::withContext = 0;
    CountingOutput::overlapped = false;
    const auto* context = reinterpret_cast<const LogContext*>(&c);  // only compared, never used
    std::vector<std::thread> threads;
    for (int t = 0; t < c.threads; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < c.linesEach; ++i) {
                // The two Log forms are tried in separate cases; both end in Write, with a null
                // context for the form without one.
                if (c.context)
                    logger.Log("line", 0, Severity::Info, context);
                else
                    logger.Log("line", 0, Severity::Info);
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_FALSE(CountingOutput::overlapped);
    EXPECT_EQ(CountingOutput::lines, std::size_t(c.threads * c.linesEach));
    EXPECT_EQ(CountingOutput::withContext, c.context ? CountingOutput::lines : 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, LockedOutput,
                         ::testing::Values(LockedCase{"OneThread", 1, 500, false},
                                           LockedCase{"ManyThreads", 6, 500, false},
                                           LockedCase{"ManyThreadsWithContext", 6, 500, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CategoryConfigTest, SeverityFilterFromFlags) {
    // The flags stand for Info, Warning and Error in that order, so true, false, true gives Info |
    // Error.
    EXPECT_EQ(CategoryConfig::EvaluateSeverityFilter(true, false, true), Severity::Info | Severity::Error);
    EXPECT_EQ(CategoryConfig::EvaluateSeverityFilter(false, false, false), Severity::None);
    const bool states[] = {false, true, true};
    EXPECT_EQ(CategoryConfig::EvaluateSeverityFilter(states), Severity::Warning | Severity::Error);
    const bool shortStates[] = {true};
    // The array form needs a state for each of the three severities; one is too few and throws.
    EXPECT_ANY_THROW(CategoryConfig::EvaluateSeverityFilter(shortStates));
    EXPECT_EQ(CategoryConfig().logTypeFilter, kAnySeverity);
}

}  // namespace
}  // namespace velmora::logging
