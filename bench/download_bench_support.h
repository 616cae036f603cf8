#pragma once
// Shared by the download benchmarks: a loopback server of numbered files that
// all hold one payload, the wall times of each case, and the curl command
// line fetching the same files in the same run.
#include <benchmark/benchmark.h>
#include <httplib.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace velmora::bench {

struct FileServer {
    std::string payload;
    httplib::Server server;
    std::thread thread;
    int port = 0;
    std::filesystem::path dir;

    // GET /f/<n> answers the payload; `dir` is a new folder under TMPDIR
    // (a tmpfs there shows the cost without disk flushes).
    FileServer(std::size_t size, const char* contentType, const char* dirPrefix) : payload(size, '\0') {
        for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>(i * 131 + 7);
        std::string tmpl = (std::filesystem::temp_directory_path() / (std::string(dirPrefix) + "-XXXXXX")).string();
        dir = ::mkdtemp(tmpl.data());
        server.new_task_queue = [] { return new httplib::ThreadPool(16); };
        server.set_keep_alive_max_count(100000);
        server.Get(R"(/f/(\d+))", [this, contentType](const httplib::Request&, httplib::Response& res) {
            res.set_content_provider(payload.size(), contentType,
                                     [this](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                         sink.write(payload.data() + offset, std::min(length, payload.size() - offset));
                                         return true;
                                     });
        });
        port = server.bind_to_any_port("127.0.0.1");
        thread = std::thread([this] { server.listen_after_bind(); });
        while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~FileServer() {
        server.stop();
        thread.join();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    std::string Url(int i) const { return "http://127.0.0.1:" + std::to_string(port) + "/f/" + std::to_string(i); }
};

// Every wall time of each case, by name, over all repetitions.
inline std::map<std::string, std::vector<double>>& AllSeconds() {
    static std::map<std::string, std::vector<double>> s;
    return s;
}

// The median of each case's times (the statistic bench/ratios.py uses too).
inline std::map<std::string, double> MedianSeconds() {
    std::map<std::string, double> out;
    for (auto [name, times] : AllSeconds()) {
        std::sort(times.begin(), times.end());
        const std::size_t n = times.size();
        out[name] = n % 2 ? times[n / 2] : (times[n / 2 - 1] + times[n / 2]) / 2;
    }
    return out;
}

inline void Record(benchmark::State& state, const std::string& name, double seconds, bool ok) {
    if (!ok) state.SkipWithError("download check failed");
    state.SetIterationTime(seconds);
    AllSeconds()[name].push_back(seconds);
}

// Case "curl_cli": files 0..files-1 of `f` by `curl --parallel`, into
// target(i); `check` tells whether the files arrived whole.
inline void RunCurlCommandLine(benchmark::State& state, const FileServer& f, int files, int parallel,
                               const std::function<std::filesystem::path(int)>& target,
                               const std::function<bool()>& check) {
    const auto config = f.dir / "curl.config";
    {
        std::ofstream out(config);
        for (int i = 0; i < files; ++i) {
            std::filesystem::create_directories(target(i).parent_path());
            out << "url = \"" << f.Url(i) << "\"\noutput = \"" << target(i).string() << "\"\n";
        }
    }
    const std::string command = "curl --parallel --parallel-max " + std::to_string(parallel) +
                                " --silent --show-error --no-progress-meter --fail --config '" + config.string() + "'";
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const int rc = std::system(command.c_str());
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        Record(state, "curl_cli", seconds, rc == 0 && check());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * files * static_cast<int64_t>(f.payload.size()));
}

}  // namespace velmora::bench
