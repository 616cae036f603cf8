// tussle-sim end to end: how much faster than real time a default ten-minute
// session runs with every service up (peer: the same session with the Fenn
// queue failing, so no house ads are fetched or shown), and the throughput of
// a population in sessions per second on one core and on all of them.
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

namespace {

// Runs the built simulator with its output discarded; the wall time in seconds.
double Run(const std::string& args, benchmark::State& state) {
    const std::string command = std::string("'") + TUSSLE_SIM_PATH + "' " + args + " > /dev/null 2>&1";
    const auto start = std::chrono::steady_clock::now();
    const int rc = std::system(command.c_str());
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (rc != 0) state.SkipWithError(("tussle-sim failed: " + args).c_str());
    return wall;
}

void Session(benchmark::State& state, const std::string& extra) {
    double wall = 0;
    for (auto _ : state) wall += Run("--minutes 10 --no-progress --no-timeline " + extra, state);
    state.counters["simulated_to_wall"] =
        benchmark::Counter(600.0 * static_cast<double>(state.iterations()) / wall);
}

void BM_DefaultTenMinuteSession(benchmark::State& state) { Session(state, ""); }
void BM_TenMinuteSessionFennDown(benchmark::State& state) { Session(state, "--fail fenn"); }

// sessions/s of `players` default (ten-minute) sessions, `jobs` at a time.
void BM_Population(benchmark::State& state) {
    const int jobs = static_cast<int>(state.range(0));
    const int players = static_cast<int>(state.range(1));
    double wall = 0;
    for (auto _ : state)
        wall += Run("--players " + std::to_string(players) + " --jobs " + std::to_string(jobs) +
                        " --minutes 10 --no-progress",
                    state);
    state.counters["sessions_per_s"] =
        benchmark::Counter(static_cast<double>(players) * static_cast<double>(state.iterations()) / wall);
    state.counters["jobs"] = jobs;
}

void PopulationArgs(benchmark::internal::Benchmark* b) {
    const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    b->Args({1, 8});
    if (cores >= 4) b->Args({cores / 2, 8 * (cores / 2)});
    b->Args({cores, 8 * cores});
}

}  // namespace

BENCHMARK(BM_DefaultTenMinuteSession)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_TenMinuteSessionFennDown)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_Population)->Apply(PopulationArgs)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

BENCHMARK_MAIN();
