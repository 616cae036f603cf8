// Downloads 100 temporary resources of 256 KiB from a loopback server through
// AssetsService::DownloadTemporaryResource, at most 3 at once (as the house-ad
// download manager does), metadata and renames included, on a headless
// engine whose frame loop dispatches the main-thread queue; and the same
// files by the curl command line (--parallel --parallel-max 3) in the same
// run, and by the project's HTTP client alone. Prints the wall times and the
// ratios at the end.
#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <velmora/assets/assets_service.h>
#include "download_bench_support.h"
#include <velmora/assets/core_web_client.h>
#include <velmora/platform/http/curl_http_client.h>
#include <velmora/foundation/application.h>
#include <velmora/platform/engine_headless/headless_engine.h>
#include <velmora/support/main_thread.h>
#include <velmora/support/main_thread_testing.h>

namespace {

using namespace velmora;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr int kFiles = 100;
constexpr std::size_t kFileSize = 256 * 1024;
constexpr int kParallel = 3;

bench::FileServer& Shared() {
    static bench::FileServer f(kFileSize, "image/png", "velmora-assets-bench");
    return f;
}

using bench::Record;

// Numbers the device and client folders over the whole run: every round of
// every repetition starts empty, so each one downloads every file.
int g_round = 0;

void BM_AssetsService(benchmark::State& state) {
    auto& f = Shared();
    for (auto _ : state) {
        // A fresh device each round, so every resource downloads.
        platform::engine_headless::EngineOptions options;
        options.dataDirectory = f.dir / ("device" + std::to_string(g_round++));
        platform::engine_headless::HeadlessEngine engine(options);
        const auto& app = engine.App();
        foundation::Application::CacheRuntimeValues(
            {app.dataPath, app.persistentDataPath, app.temporaryCachePath, app.streamingAssetsPath, false});
        main_thread::SetCurrentAsMain();
        assets::AssetsService service;
        service.Initialize();

        int next = 0, running = 0, succeeded = 0, failed = 0;
        std::function<void()> startNext = [&] {
            while (running < kParallel && next < kFiles) {
                ++running;
                service.DownloadTemporaryResource(
                    f.Url(next++), 1, nullptr,
                    [&](const std::shared_ptr<assets::IAssetFileDownloadRequest>&) {
                        --running;
                        ++succeeded;
                        startNext();
                    },
                    [&](const std::shared_ptr<assets::IAssetFileDownloadRequest>&) {
                        --running;
                        ++failed;
                        startNext();
                    });
            }
        };
        const auto start = Clock::now();
        startNext();
        // The game's frame loop: the engine steps and the queue is emptied.
        while (succeeded + failed < kFiles) {
            engine.Step(0.f);
            main_thread::Queue().Dispatch();
            if (main_thread::Queue().IsEmpty()) std::this_thread::yield();
        }
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        bool ok = failed == 0;
        for (int i = 0; ok && i < kFiles; ++i) {
            auto path = service.GetCachedTemporaryResourcePath(f.Url(i));
            std::error_code ec;
            ok = path && fs::file_size(*path, ec) == kFileSize && !ec;
        }
        service.Deinitialize();
        main_thread::ResetForTests();
        Record(state, "assets_service", seconds, ok);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kFiles * static_cast<int64_t>(kFileSize));
}

// The project's HTTP client alone, the same files 3 at once, for the share of
// the time the assets layer itself adds.
void BM_HttpClientOnly(benchmark::State& state) {
    auto& f = Shared();
    platform::http::CurlHttpClientOptions options;
    options.maxConcurrentTransfers = 16;
    platform::http::CurlHttpClient client(options);
    for (auto _ : state) {
        const fs::path dir = f.dir / ("client" + std::to_string(g_round++));
        std::mutex m;
        std::condition_variable cv;
        int running = 0, done = 0;
        bool ok = true;
        const auto start = Clock::now();
        // Downloads are started from this thread, never from the client's.
        for (int i = 0; i < kFiles; ++i) {
            {
                std::unique_lock lock(m);
                cv.wait(lock, [&] { return running < kParallel; });
                ++running;
            }
            // Flushed no more than the assets cache flushes its files.
            auto request = platform::http::HttpRequest::MakeGet(f.Url(i));
            request.flushDownload = false;
            auto task = client.Download(std::move(request), dir / std::to_string(i));
            task.OnCompleted([&, task] {
                const bool success = task.Result().IsSuccess();
                {
                    std::lock_guard l(m);
                    ok = ok && success;
                    --running;
                    ++done;
                }
                cv.notify_all();
            });
        }
        {
            std::unique_lock lock(m);
            cv.wait(lock, [&] { return done == kFiles; });
        }
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        Record(state, "http_client_only", seconds, ok);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kFiles * static_cast<int64_t>(kFileSize));
}

void BM_CurlCommandLine(benchmark::State& state) {
    auto& f = Shared();
    auto target = [&](int i) { return f.dir / "curl_cli" / std::to_string(i); };
    bench::RunCurlCommandLine(state, f, kFiles, kParallel, target, [&] {
        for (int i = 0; i < kFiles; ++i) {
            std::error_code ec;
            if (fs::file_size(target(i), ec) != kFileSize || ec) return false;
        }
        return true;
    });
}

BENCHMARK(BM_CurlCommandLine)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HttpClientOnly)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AssetsService)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const auto s = bench::MedianSeconds();
    auto get = [&](const char* k) { return s.count(k) ? s.at(k) : 0.0; };
    std::printf("\nMedian wall time (all repetitions) for %d temporary resources of %zu bytes, %d at once:\n", kFiles,
                kFileSize, kParallel);
    for (const auto& [name, sec] : s) std::printf("  %-18s %8.1f ms\n", name.c_str(), sec * 1000);
    if (get("curl_cli") > 0 && get("assets_service") > 0)
        std::printf("  curl_cli / assets_service   %.2fx (goal >= 0.91x, i.e. assets_service <= 1.10x curl's time)\n",
                    get("curl_cli") / get("assets_service"));
    if (get("http_client_only") > 0 && get("assets_service") > 0)
        std::printf("  http_client_only / assets_service   %.2fx (below 1: what the assets layer adds)\n",
                    get("http_client_only") / get("assets_service"));
    return 0;
}
