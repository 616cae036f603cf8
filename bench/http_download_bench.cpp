// Downloads 200 files of 1 MiB from a loopback server (keep-alive), at most 8
// at once, into files of a temporary folder: by CurlHttpClient without and
// with a progress callback (on its worker, and on a pumped main thread), and
// by the curl command line (--parallel --parallel-max 8) in the same run.
// Prints the wall times and the ratios at the end.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "download_bench_support.h"
#include <velmora/platform/http/curl_http_client.h>
#include <velmora/support/main_thread.h>
#include <velmora/support/main_thread_testing.h>

namespace {

using namespace velmora;
using namespace velmora::platform::http;
using Clock = std::chrono::steady_clock;

constexpr int kFiles = 200;
// 1 << 20 is 1,048,576 bytes, so one iteration moves 200 MiB.
constexpr std::size_t kFileSize = 1 << 20;
// Given to both the client and curl, so they compete at equal concurrency. It stays below the
// server's 16 worker threads, so the server can hold all these keep-alive connections at once.
constexpr int kParallel = 8;

struct Fixture : bench::FileServer {
    Fixture() : FileServer(kFileSize, "application/octet-stream", "velmora-http-bench") {}
    // Gives each variant its own folder, for example library/7.bin, so one variant's files can't
    // satisfy another's check.
    std::filesystem::path Target(const std::string& variant, int i) const {
        return dir / variant / (std::to_string(i) + ".bin");
    }
    // Compares sizes, not bytes. For a missing file file_size sets `ec` and returns the largest
    // value of its type, so the check fails without an exception.
    bool Check(const std::string& variant) const {
        for (int i = 0; i < kFiles; ++i) {
            std::error_code ec;
            if (std::filesystem::file_size(Target(variant, i), ec) != kFileSize || ec) return false;
        }
        return true;
    }
};

// One server for all cases, started on first use and stopped at exit, when its folder is removed
// too.
Fixture& Shared() {
    static Fixture f;
    return f;
}

using bench::Record;

// None passes an empty callback. MainThread also makes the benchmark's thread the main thread,
// which then has to pump the queue.
enum class ProgressMode { None, Worker, MainThread };

void RunLibrary(benchmark::State& state, const std::string& name, ProgressMode mode) {
    auto& f = Shared();
    CurlHttpClientOptions options;
    options.maxConcurrentTransfers = kParallel;
    // Built outside the timed loop, so all iterations of a case share one client and its set-up is
    // not timed.
    CurlHttpClient client(options);
    if (mode == ProgressMode::MainThread) main_thread::SetCurrentAsMain();
    // Atomic because callbacks may run on a worker while this thread waits.
    std::atomic<long> reports{0};
    for (auto _ : state) {
        // The time includes creating and submitting the requests, not just the transfers.
        const auto start = Clock::now();
        std::vector<Task<DownloadResult>> tasks;
        tasks.reserve(kFiles);
        for (int i = 0; i < kFiles; ++i) {
            HttpClient::ProgressCallback progress;
            if (mode != ProgressMode::None) progress = [&reports](const DownloadProgress&) { ++reports; };
            tasks.push_back(client.Download(HttpRequest::MakeGet(f.Url(i)), f.Target(name, i), progress));
        }
        bool ok = true;
        if (mode == ProgressMode::MainThread) {
            // The game's frame loop: dispatch the main-thread queue until done.
            for (;;) {
                // Blocking in Wait() here would leave queued callbacks undelivered, so this mode
                // polls. The 1 ms sleep between rounds is part of its measured time.
                main_thread::Queue().Dispatch();
                bool all = true;
                for (auto& t : tasks) all = all && t.IsCompleted();
                if (all) break;
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            // Delivers callbacks queued between the last dispatch and the completion of the last
            // task.
            main_thread::Queue().Dispatch();
        }
        for (auto& t : tasks) {
            // Waits for every task even after a failure, so no transfer runs on into the next
            // iteration. In the pumped mode the tasks are already complete.
            t.Wait();
            ok = ok && t.Result().IsSuccess();
        }
        // Taken before Check, so looking at 200 files is not timed.
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        Record(state, name, seconds, ok && f.Check(name));
    }
    // Undoes SetCurrentAsMain, so the next case starts without a main thread.
    if (mode == ProgressMode::MainThread) main_thread::ResetForTests();
    // The count runs over all iterations; the division gives the mean number of reports for one
    // round of 200 files.
    state.counters["progress_reports"] = static_cast<double>(reports.load()) / static_cast<double>(state.iterations());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kFiles * static_cast<int64_t>(kFileSize));
}

void BM_Library(benchmark::State& state) { RunLibrary(state, "library", ProgressMode::None); }
void BM_LibraryProgressOnWorker(benchmark::State& state) {
    RunLibrary(state, "library_progress_worker", ProgressMode::Worker);
}
void BM_LibraryProgressOnMainThread(benchmark::State& state) {
    RunLibrary(state, "library_progress_main", ProgressMode::MainThread);
}

void BM_CurlCommandLine(benchmark::State& state) {
    auto& f = Shared();
    bench::RunCurlCommandLine(
        state, f, kFiles, kParallel, [&](int i) { return f.Target("curl_cli", i); },
        [&] { return f.Check("curl_cli"); });
}

// Manual time uses the wall time given to Record, which also covers work in curl's own process.
// The fixed count keeps trial runs out of AllSeconds: each repetition adds exactly ten times.
BENCHMARK(BM_CurlCommandLine)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Library)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibraryProgressOnWorker)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibraryProgressOnMainThread)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const auto s = bench::MedianSeconds();
    // A case left out by a filter gives 0, which the conditions below use to skip its ratio.
    auto get = [&](const char* k) { return s.count(k) ? s.at(k) : 0.0; };
    const double curl = get("curl_cli"), lib = get("library");
    std::printf("\nMedian wall time (all repetitions) for %d files of %zu bytes, %d at once:\n", kFiles, kFileSize,
                kParallel);
    for (const auto& [name, sec] : s) std::printf("  %-26s %8.1f ms\n", name.c_str(), sec * 1000);
    // Also guards the divisions. With curl at 300 ms and the library at 400 ms the ratio is 0.75x,
    // which meets the goal, as 1 / 1.5 is about 0.67.
    if (curl > 0 && lib > 0) {
        std::printf("  curl_cli / library                  %.2fx (goal >= 0.67x: library <= 1.5x curl's time)\n",
                    curl / lib);
        // With the library at 400 ms and a progress case at 440 ms this prints 0.91x, just at the
        // goal.
        for (const char* k : {"library_progress_worker", "library_progress_main"})
            if (get(k) > 0)
                std::printf("  library / %s  %.2fx (goal >= 0.91x: <= 1.10x the library's time)\n", k, lib / get(k));
    }
    return 0;
}
