// tussle-sim end to end: how much faster than real time a default ten-minute
// session runs with every service up (peer: the same session with the Fenn
// queue failing, so no house ads are fetched or shown), the start-up from a
// cold data directory to the first ad requests (--startup-profile; peer: the
// whole process of a two-second session), and the throughput of a population
// in sessions per second on one core and on all of them. With
// TUSSLE_SIM_BASELINE naming another build's tussle-sim (an older commit's),
// the session and population benchmarks run it too, as "<name>/baseline",
// side by side in the same run.
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <filesystem>
#include <string>
#include <thread>

namespace {

// Runs the built simulator with its output discarded; the wall time in seconds.
double Run(const std::string& args, benchmark::State& state, const std::string& program = TUSSLE_SIM_PATH) {
    const std::string command = "'" + program + "' " + args + " > /dev/null 2>&1";
    const auto start = std::chrono::steady_clock::now();
    const int rc = std::system(command.c_str());
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (rc != 0) state.SkipWithError(("tussle-sim failed: " + args).c_str());
    return wall;
}

void Session(benchmark::State& state, const std::string& extra, const std::string& program = TUSSLE_SIM_PATH) {
    double wall = 0;
    for (auto _ : state) wall += Run("--minutes 10 --no-progress --no-timeline " + extra, state, program);
    state.counters["simulated_to_wall"] = benchmark::Counter(600.0 * static_cast<double>(state.iterations()) / wall);
}

// The wall milliseconds of the profile's phases, by name.
std::map<std::string, double> Profile(const std::string& output) {
    std::map<std::string, double> ms;
    std::size_t at = output.find("Start-up profile");
    if (at == std::string::npos) return ms;
    for (std::size_t end; (end = output.find('\n', at)) != std::string::npos; at = end + 1) {
        const std::string line = output.substr(at, end - at);
        if (line.rfind("  registry services", 0) == 0) break;
        double wall = 0, delta = 0, seconds = 0;
        long long frame = 0;
        const auto numbers = line.find_first_of("0123456789", 60);
        if (line.size() < 60 || numbers == std::string::npos ||
            std::sscanf(line.c_str() + numbers, "%lf %lf %lld %lf", &wall, &delta, &frame, &seconds) != 4)
            continue;
        std::string name = line.substr(2, 58);
        name.erase(name.find_last_not_of(' ') + 1);
        ms[name] = wall;
    }
    return ms;
}

// Process start to the first house-ad queue request and to the first
// mediation load (counters, ms), against the whole two-second run.
void BM_StartupToFirstAdRequest(benchmark::State& state) {
    const std::string command = std::string("'") + TUSSLE_SIM_PATH +
                                "' --seconds 2 --no-progress --no-timeline --startup-profile 2>/dev/null";
    std::map<std::string, double> sum;
    double wall = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        std::string output;
        if (std::FILE* pipe = ::popen(command.c_str(), "r")) {
            char buffer[4096];
            for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
            if (::pclose(pipe) != 0) state.SkipWithError("tussle-sim --startup-profile failed");
        }
        wall += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        for (const auto& [phase, ms] : Profile(output)) sum[phase] += ms;
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["registry_ms"] = sum["registry initialized"] / n;
    state.counters["first_house_request_ms"] = sum["first ad request: house-ad queue (Fenn)"] / n;
    state.counters["first_mediation_load_ms"] = sum["first ad request: mediation load"] / n;
    state.counters["whole_run_ms"] = wall / n;
}

void BM_DefaultTenMinuteSession(benchmark::State& state) { Session(state, ""); }
void BM_TenMinuteSessionFennDown(benchmark::State& state) { Session(state, "--fail fenn"); }

// sessions/s of `players` default (ten-minute) sessions, `jobs` at a time.
void Population(benchmark::State& state, const std::string& program) {
    const int jobs = static_cast<int>(state.range(0));
    const int players = static_cast<int>(state.range(1));
    double wall = 0;
    for (auto _ : state)
        wall += Run(
            "--players " + std::to_string(players) + " --jobs " + std::to_string(jobs) + " --minutes 10 --no-progress",
            state, program);
    state.counters["sessions_per_s"] = benchmark::Counter(static_cast<double>(players) *
                                                          static_cast<double>(state.iterations()) / wall);
    state.counters["jobs"] = jobs;
}
void BM_Population(benchmark::State& state) { Population(state, TUSSLE_SIM_PATH); }

void PopulationArgs(benchmark::internal::Benchmark* b) {
    const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    b->Args({1, 8});
    if (cores >= 4) b->Args({cores / 2, 8 * (cores / 2)});
    b->Args({cores, 8 * cores});
}

}  // namespace

BENCHMARK(BM_DefaultTenMinuteSession)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_TenMinuteSessionFennDown)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_StartupToFirstAdRequest)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();
BENCHMARK(BM_Population)->Apply(PopulationArgs)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

int main(int argc, char** argv) {
    if (const char* baseline = std::getenv("TUSSLE_SIM_BASELINE"); baseline && *baseline) {
        const std::string program = baseline;
        benchmark::RegisterBenchmark("BM_DefaultTenMinuteSession/baseline",
                                     [program](benchmark::State& s) { Session(s, "", program); })
            ->Unit(benchmark::kMillisecond)
            ->Iterations(3)
            ->UseRealTime();
        benchmark::RegisterBenchmark("BM_Population/baseline",
                                     [program](benchmark::State& s) { Population(s, program); })
            ->Apply(PopulationArgs)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1)
            ->UseRealTime();
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
