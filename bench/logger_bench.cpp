// Cost of a log call against spdlog in the same run: filtered by severity,
// filtered by a category rule, and accepted to a null output. Allocations are
// counted by a replaced global operator new ("allocs" per call). The
// filtered cases of both are built with the same inlining: their loops are
// flattened (everything the compiler can see is inlined into them), so
// neither gains from the compiler's choice to inline one check and not the
// other.
#include <benchmark/benchmark.h>
#include <spdlog/sinks/null_sink.h>
#include <spdlog/spdlog.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include <velmora/logging/log.h>

namespace {
// Relaxed counting is enough, since the benchmarks use the difference between two loads and no
// other data is ordered by this value. It grows for the whole run and is never reset, so each
// benchmark takes its own starting value.
std::atomic<std::size_t> g_allocations{0};
}

// Replaces the allocator of the whole program, so allocations by spdlog and the benchmark library
// are counted as well as the logger's own. The standard array form forwards here and is counted
// too; direct malloc calls and over-aligned new are not.
void* operator new(std::size_t size) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    // malloc(0) may return null, which would be mistaken for running out of memory, so a request
    // for 0 bytes asks for 1.
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
// The blocks come from malloc, so both forms of delete must hand them to free. The sized form
// ignores the size.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

using namespace velmora::logging;

namespace {

// Takes the finished message and does no I/O, so the accepted case measures the logger and not a
// device. Marking the text pointer as used keeps the compiler from dropping the work that produced
// it.
class NullOutput : public ILoggerOutput {
public:
    static constexpr const char* kTypeName = "Bench.NullOutput";
    void Log(std::string_view m, std::uint32_t, Severity, const LogContext*) override {
        benchmark::DoNotOptimize(m.data());
    }
    void Log(std::string_view m, std::uint32_t, Severity) override { benchmark::DoNotOptimize(m.data()); }
};

class BenchConfig : public ILoggerOutputConfig {
public:
    BenchConfig(Severity filter, std::vector<CategoryConfig> rules) : filter_(filter), rules_(std::move(rules)) {}
    // An empty rule list is reported as null, which is how the severity-only benchmarks run
    // without rules. The pointer leads into this object and holds only while the config lives;
    // rules_ does not change after construction.
    const std::vector<CategoryConfig>* Categories() const override { return rules_.empty() ? nullptr : &rules_; }
    Severity TypeFilter() const override { return filter_; }
    OutputProviderType GetOutputProviderType() const override { return OutputProviderType::Of<NullOutput>(); }
    bool DisableBuiltInOutput() const override { return true; }

private:
    Severity filter_;
    std::vector<CategoryConfig> rules_;
};

// Keeps the config that is registered now, so that the next Use can remove it by address.
std::shared_ptr<BenchConfig> g_current;
// The logger's configuration is global, so each benchmark of it calls this first and does not
// inherit the filter, rules or category setting of the one before. On the first call g_current is
// null and there is nothing to remove.
void Use(Severity filter, std::vector<CategoryConfig> rules, bool autogenerate) {
    auto next = std::make_shared<BenchConfig>(filter, std::move(rules));
    Log::AddConfig(next);  // added before the old one goes, so the built-in output never returns
    if (g_current) Log::RemoveConfig(g_current.get());
    // Assigned after RemoveConfig, because this may release the last reference to the old config,
    // whose address that call still needs.
    g_current = next;
    Log::SetAutogenerateCategories(autogenerate);
}

// The first three rules name Game.Ads.Banner and its two parents, and none of them includes Info.
// An Info call from Game::Ads::Banner is therefore refused whichever of the three decides. The
// last two name other branches and are there to be searched.
std::vector<CategoryConfig> FiveRules() {
    return {{"Game", Severity::Error},
            {"Game.Ads", Severity::Warning | Severity::Error},
            {"Game.Ads.Banner", Severity::Error},
            {"Game.Menu.Open", kAnySeverity},
            {"Velmora.Remote", Severity::Error}};
}

// Builds the logger directly, without entering it in spdlog's registry. The _st sink takes no
// lock, so the peer is not charged for a mutex.
std::shared_ptr<spdlog::logger> Spdlog(spdlog::level::level_enum level) {
    auto l = std::make_shared<spdlog::logger>("bench", std::make_shared<spdlog::sinks::null_sink_st>());
    l->set_level(level);
    return l;
}

// kAvgIterations divides by the number of iterations: 2000 allocations over 1000 iterations show
// as 2. The right side is evaluated first, so the entry that counters creates for "allocs" is not
// counted.
void ReportAllocations(benchmark::State& state, std::size_t before) {
    state.counters["allocs"] = benchmark::Counter(static_cast<double>(g_allocations.load() - before),
                                                  benchmark::Counter::kAvgIterations);
}

}  // namespace

namespace Game::Ads {
// The calls sit inside a real namespace and struct because the category rules are written against
// that name. Moving or renaming it would stop the rules in FiveRules from matching.
struct Banner {
    static void Show(int a, double b) { Log::InfoFormat("Banner {0} shown after {1:F2} s", a, b); }
    static void Show1(int a) { Log::InfoFormat("Banner {0}", a); }
    static void Show3(int a, double b, const char* c) { Log::InfoFormat("{0} {1} {2}", a, b, c); }
};
}  // namespace Game::Ads

#define VELMORA_BENCH_FLATTEN __attribute__((flatten))

VELMORA_BENCH_FLATTEN static void BM_Ours_FilteredBySeverity(benchmark::State& state) {
    // With no rules and no generated categories, severity alone refuses the Info call.
    Use(Severity::Error, {}, false);
    int a = 7;
    double b = 1.5;
    const std::size_t before = g_allocations.load();
    for (auto _ : state) {
        benchmark::DoNotOptimize(a);
        Log::InfoFormat("Banner {0} shown after {1:F2} s", a, b);
    }
    ReportAllocations(state, before);
}
BENCHMARK(BM_Ours_FilteredBySeverity);

VELMORA_BENCH_FLATTEN static void BM_Peer_Spdlog_1_10_NullSinkSt_FilteredByLevel(benchmark::State& state) {
    // err ranks above info, so spdlog returns after its level check and never formats the
    // arguments.
    auto logger = Spdlog(spdlog::level::err);
    int a = 7;
    double b = 1.5;
    const std::size_t before = g_allocations.load();
    for (auto _ : state) {
        benchmark::DoNotOptimize(a);
        logger->info("Banner {} shown after {:.2f} s", a, b);
    }
    ReportAllocations(state, before);
}
BENCHMARK(BM_Peer_Spdlog_1_10_NullSinkSt_FilteredByLevel);

static void BM_Ours_FilteredByCategory(benchmark::State& state) {
    // Every severity passes the type filter here, so only the category rules can refuse the call.
    Use(kAnySeverity, FiveRules(), true);
    int a = 7;
    double b = 1.5;
    Game::Ads::Banner::Show(a, b);  // warm the category cache
    const std::size_t before = g_allocations.load();
    for (auto _ : state) {
        benchmark::DoNotOptimize(a);
        Game::Ads::Banner::Show(a, b);
    }
    ReportAllocations(state, before);
}
BENCHMARK(BM_Ours_FilteredByCategory);

// One iteration makes two calls, so both the time and the allocs counter cover the pair.
static void BM_Ours_FilteredByCategory_1and3Args(benchmark::State& state) {
    Use(kAnySeverity, FiveRules(), true);
    int a = 7;
    // Both functions are called once before the count is taken, so that what a first call
    // allocates stays out of the result.
    Game::Ads::Banner::Show1(a);
    Game::Ads::Banner::Show3(a, 1.5, "x");
    const std::size_t before = g_allocations.load();
    for (auto _ : state) {
        benchmark::DoNotOptimize(a);
        Game::Ads::Banner::Show1(a);
        Game::Ads::Banner::Show3(a, 1.5, "x");
    }
    ReportAllocations(state, before);
}
BENCHMARK(BM_Ours_FilteredByCategory_1and3Args);

static void BM_Ours_AcceptedToNullOutput(benchmark::State& state) {
    // Nothing is filtered, so each message is formatted and handed to NullOutput.
    Use(kAnySeverity, {}, false);
    int a = 7;
    double b = 1.5;
    Log::InfoFormat("Banner {0} shown after {1:F2} s", a, b);  // grow the line buffer
    const std::size_t before = g_allocations.load();
    for (auto _ : state) {
        benchmark::DoNotOptimize(a);
        Log::InfoFormat("Banner {0} shown after {1:F2} s", a, b);
    }
    ReportAllocations(state, before);
}
BENCHMARK(BM_Ours_AcceptedToNullOutput);

static void BM_Peer_Spdlog_1_10_NullSinkSt_Accepted(benchmark::State& state) {
    // info passes this level, so spdlog fills in the arguments. The null sink then ignores the
    // message, and the pattern with time and logger name is never applied.
    auto logger = Spdlog(spdlog::level::info);
    int a = 7;
    double b = 1.5;
    const std::size_t before = g_allocations.load();
    for (auto _ : state) {
        benchmark::DoNotOptimize(a);
        logger->info("Banner {} shown after {:.2f} s", a, b);
    }
    ReportAllocations(state, before);
}
BENCHMARK(BM_Peer_Spdlog_1_10_NullSinkSt_Accepted);

BENCHMARK_MAIN();
