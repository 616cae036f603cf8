// tussle-sim: runs the game's SDK headless on simulated time and prints a
// timeline of what happened.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "assets/assets_catalogue.h"
#include "assets/core_web_client.h"
#include "assets_demo.h"
#include "backend.h"
#include "config/config_tools.h"
#include "demo_scene.h"
#include "facade/analytics_tracker.h"
#include <thread>
#include "config/config_hash.h"
#include "config/config_tools.h"
#include "logging/log.h"
#include "logging_config/configurator_catalogue.h"
#include "platform/android/android_runtime.h"
#include "platform/android_sim/simulated_android_runtime.h"
#include "platform/android_sim/simulated_firebase_classes.h"
#include "platform/engine/engine.h"
#include "privacy_setup.h"
#include "registry/core.h"
#include "registry/core_startup.h"
#include "remote/build_info.h"
#include "remote/firebase_remote_config_service.h"
#include "remote/firebase_service.h"
#include "remote/remote_catalogue.h"
#include "support/errors.h"
#include "support/main_thread.h"
#include "timeline.h"
#include "timeline_log_output.h"

namespace fs = std::filesystem;
using namespace velmora;
using namespace velmora::platform::engine;
using tussle_sim::Timeline;

namespace {

struct Options {
    double seconds = 10;
    int fps = 60;
    fs::path dataDir;
    fs::path resources = VELMORA_DEMO_DIR;
    bool progress = true;
    bool verbose = false;
    std::string language = "English";
    std::string remoteSource;  // empty: the backend's /remote-config
    fs::path remoteTable;      // what the embedded backend serves
    std::string remoteMode = "normal";
    double remoteDelay = 5;
};

void Usage(std::FILE* out) {
    std::fprintf(out,
                 "usage: tussle-sim [--seconds N] [--fps N] [--data-dir DIR] [--resources DIR] [--language NAME] "
                 "[--remote-config URL|FILE] [--remote-table FILE] [--remote-mode MODE] "
                 "[--remote-delay S] [--no-progress] [--verbose]\n"
                 "  --seconds N     simulated seconds to run (default 10)\n"
                 "  --fps N         simulated frames per second (default 60)\n"
                 "  --data-dir DIR  the device's data directory (default: a fresh temporary one)\n"
                 "  --resources DIR the game's resources (default: the demo/ folder)\n"
                 "  --language NAME the device language (default English)\n"
                 "  --remote-config URL|FILE  where the remote table comes from (default: the backend's /remote-config)\n"
                 "  --remote-table FILE  the table the embedded backend serves (default: backend/remote_config.json\n"
                 "                  of the resources)\n"
                 "  --remote-mode MODE  normal, fail, empty or slow fetches of the remote table (default normal)\n"
                 "  --remote-delay S  how long a slow fetch takes (default 5)\n"
                 "  --no-progress   do not show progress on stderr\n"
                 "  --verbose       echo every console line\n");
}

// A finite number written in full ("nan" and "inf" are no numbers of seconds).
bool ParseNumber(const char* text, double& out) {
    char* end = nullptr;
    out = std::strtod(text, &end);
    return end && *end == '\0' && end != text && std::isfinite(out);
}

int Parse(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        double n = 0;
        if (a == "--help" || a == "-h") {
            Usage(stdout);
            return 0;
        } else if (a == "--seconds") {
            const char* v = value();
            if (!v || !ParseNumber(v, n) || n < 0 || n > 86400) return std::fprintf(stderr, "tussle-sim: --seconds needs a number of seconds (0..86400)\n"), 2;
            o.seconds = n;
        } else if (a == "--fps") {
            const char* v = value();
            if (!v || !ParseNumber(v, n) || n < 1 || n > 1000) return std::fprintf(stderr, "tussle-sim: --fps needs a number (1..1000)\n"), 2;
            o.fps = static_cast<int>(n);
        } else if (a == "--data-dir") {
            const char* v = value();
            if (!v) return std::fprintf(stderr, "tussle-sim: --data-dir needs a directory\n"), 2;
            o.dataDir = v;
        } else if (a == "--resources") {
            const char* v = value();
            if (!v) return std::fprintf(stderr, "tussle-sim: --resources needs a directory\n"), 2;
            o.resources = v;
        } else if (a == "--language") {
            const char* v = value();
            if (!v || !*v) return std::fprintf(stderr, "tussle-sim: --language needs a language name (for example German)\n"), 2;
            o.language = v;
        } else if (a == "--remote-config") {
            const char* v = value();
            if (!v || !*v) return std::fprintf(stderr, "tussle-sim: --remote-config needs an address or a file\n"), 2;
            o.remoteSource = v;
        } else if (a == "--remote-table") {
            const char* v = value();
            if (!v || !fs::is_regular_file(v))
                return std::fprintf(stderr, "tussle-sim: --remote-table needs an existing file\n"), 2;
            o.remoteTable = v;
        } else if (a == "--remote-mode") {
            const char* v = value();
            platform::android_sim::SimulatedRemoteConfigSettings::Mode mode;
            if (!v || !platform::android_sim::ParseRemoteConfigMode(v, mode))
                return std::fprintf(stderr, "tussle-sim: --remote-mode needs normal, fail, empty or slow\n"), 2;
            o.remoteMode = v;
        } else if (a == "--remote-delay") {
            const char* v = value();
            if (!v || !ParseNumber(v, n) || n < 0 || n > 3600)
                return std::fprintf(stderr, "tussle-sim: --remote-delay needs a number of seconds (0..3600)\n"), 2;
            o.remoteDelay = n;
        } else if (a == "--no-progress") {
            o.progress = false;
        } else if (a == "--verbose") {
            o.verbose = true;
        } else {
            std::fprintf(stderr, "tussle-sim: unknown option '%s'\n", a.c_str());
            Usage(stderr);
            return 2;
        }
    }
    return -1;
}

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return in ? std::string(std::istreambuf_iterator<char>(in), {}) : std::string();
}

// "7 events: level_end 1, level_start 2, ..." from the analytics events log.
std::string SummarizeEvents(const fs::path& log) {
    std::ifstream in(log);
    std::map<std::string, int> counts;
    int total = 0, unreadable = 0, collected = 0;
    for (std::string line; std::getline(in, line);) {
        if (line.empty()) continue;
        auto event = nlohmann::json::parse(line, nullptr, false);
        if (event.is_discarded() || !event.contains("name") || !event["name"].is_string()) {
            ++unreadable;
            continue;
        }
        ++counts[event["name"].get<std::string>()];
        ++total;
        if (event.contains("consent") && event["consent"].is_boolean() && event["consent"].get<bool>()) ++collected;
    }
    std::string text = std::to_string(total) + " events";
    const char* sep = ": ";
    for (const auto& [name, count] : counts) {
        text += sep + name + " " + std::to_string(count);
        sep = ", ";
    }
    text += "; " + std::to_string(collected) + " sent with collection switched on";
    if (unreadable) text += " (" + std::to_string(unreadable) + " unreadable lines)";
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    Options opt;
    if (int rc = Parse(argc, argv, opt); rc >= 0) return rc;
    if (!fs::is_directory(opt.resources)) {
        std::fprintf(stderr, "tussle-sim: resource directory '%s' does not exist\n", opt.resources.c_str());
        return 2;
    }
    const bool tempData = opt.dataDir.empty();
    if (tempData) opt.dataDir = fs::temp_directory_path() / ("tussle-sim-" + std::to_string(::getpid()));

    // The embedded backend serves what the SDK downloads.
    tussle_sim::Backend backend;
    if (!backend.Start()) {
        std::fprintf(stderr, "tussle-sim: the embedded backend could not listen on 127.0.0.1\n");
        return 1;
    }
    // The connectivity probe of the ad-failure events asks the backend too.
    facade::AnalyticsTracker::SetProbeUrl(backend.BaseUrl() + "/probe");
    // The remote table the backend serves and where the simulated remote-config
    // bridge fetches it.
    {
        const fs::path table = opt.remoteTable.empty() ? opt.resources / "backend" / "remote_config.json" : opt.remoteTable;
        std::string text = ReadFile(table);
        backend.SetRemoteTable(text.empty() ? "{}" : text);
        platform::android_sim::SimulatedRemoteConfigSettings remote;
        remote.source = opt.remoteSource.empty() ? backend.BaseUrl() + "/remote-config" : opt.remoteSource;
        platform::android_sim::ParseRemoteConfigMode(opt.remoteMode, remote.mode);
        remote.slowSeconds = opt.remoteDelay;
        platform::android_sim::SetSimulatedFirebaseSettings(remote);
    }
    platform::android_sim::RegisterSimulatedFirebaseClasses();

    Timeline timeline;
    int exceptions = 0, errors = 0, warnings = 0, expectedErrors = 0;
    bool coreUp = false;
    {
        EngineOptions eo;
        eo.resourceRoot = opt.resources;
        eo.dataDirectory = opt.dataDir;
        eo.echoConsole = opt.verbose;
        eo.app.systemLanguage = opt.language;
        Engine engine(std::move(eo));
        const Clock& clock = engine.Time();
        const fs::path eventsLog = platform::android_sim::AnalyticsEventsLogPath(engine.App().persistentDataPath);

        const auto count = [&](const std::string& message, LogType type) {
            if (type == LogType::Exception) ++exceptions;
            // The failure --remote-mode fail asks for is expected, not a fault.
            if (type == LogType::Error && opt.remoteMode == "fail" &&
                message == "Downloading Firebase Remote Config failed.")
                ++expectedErrors;
            else if (type == LogType::Error)
                ++errors;
            if (type == LogType::Warning) ++warnings;
            if (type != LogType::Log) timeline.Add(clock.time, LogTypeName(type), message);
        };
        // Lines written while the engine was built (an unusable data
        // directory, for one) count like the later ones.
        for (const auto& line : engine.GetConsole().Lines()) count(line.message, line.type);
        engine.GetConsole().LogMessageReceived += [&](const std::string& message, const std::string&, LogType type) {
            count(message, type);
        };
        engine.ObjectCreated += [&](GameObject& g) { timeline.Add(clock.time, "engine", "object created: " + g.Name()); };
        engine.UrlOpened += [&](const std::string& url) { timeline.Add(clock.time, "url", url); };
        // The SDK: the registry starts from the engine's run-on-load hooks and
        // reads "Core/config" through the configuration loader.
#ifdef VELMORA_HAS_CONFIG_HASH
        config::ConfigTools::SetConfigHash(config::ConfigHash::HashValue);
#endif
        // The registry's lines reach the timeline whatever the shipped log filters say.
        logging::Log::AddConfig(std::make_shared<tussle_sim::TimelineLogConfig>(timeline, clock));
        // The Android side: the platform's classes and the publisher's plug-ins, simulated.
        tussle_sim::RegisterPrivacyPlugins();
        platform::android_sim::SimulatedAndroidRuntime::Options androidOptions;
        androidOptions.engine = &engine;
        androidOptions.defaultLocale = tussle_sim::DeviceLocaleFor(opt.language);
        platform::android_sim::SimulatedAndroidRuntime android(androidOptions);
        platform::android::AndroidRuntime::SetCurrent(&android);
        auto privacyWatch = tussle_sim::WatchPrivacy(android, timeline, clock);
        // The shipped document names the backend's host only; its address is this run's.
        const std::string backendUrl = backend.BaseUrl();
        auto configProvider = [backendUrl]() -> std::shared_ptr<serialization::PropertyTree> {
            auto document = config::ConfigTools::LoadConfig();
            if (document)
                if (auto node = document->GetPropertyTree("CoreAssets"))
                    if (auto server = node->GetPropertyTree("serverConfig"))
                        server->AddOrUpdateProperty("url", backendUrl + "/");
            return document;
        };
        registry::RegisterCoreStartup(engine,
                                      logging_config::ConfiguratorCatalogue() + assets::AssetsCatalogue() +
                                          tussle_sim::PrivacyServices(engine) + remote::RemoteCatalogue(),
                                      configProvider);
        tussle_sim::AssetsDemo assetsDemo(engine, timeline, opt.progress);
        ScopedSubscription assetsStart = registry::Core::InitializationSucceeded() += [&] { assetsDemo.Start(); };
        auto projectId = [] {
            auto config = registry::Core::Config();
            auto node = config && config->ContainsPropertyTreeKey("core_firebaseRemoteConfig")
                            ? config->GetPropertyTree("core_firebaseRemoteConfig")
                            : nullptr;
            return node ? node->GetProperty("projectId", "") : std::string();
        };
        ScopedSubscription remoteLoaded;
        registry::Core::InitializationSucceeded() += [&] {
            timeline.Add(clock.time, "core", "initialization succeeded");
            timeline.Add(clock.time, "build", remote::BuildInfo::InfoString());
            timeline.Add(clock.time, "config", "core_firebaseRemoteConfig/projectId = " + projectId());
            if (auto analytics = registry::Core::GetService<remote::IFirebaseService>()) {
                analytics->LogEventOnce("first_open");
                analytics->LogEvent("session_start");
            }
            if (auto remoteConfig = registry::Core::GetService<remote::IFirebaseRemoteConfigService>())
                remoteLoaded = remoteConfig->RemoteConfigLoadingSucceeded() += [&](const remote::RemoteConfigTable& t) {
                    timeline.Add(clock.time, "remote",
                                 "table loaded: " + std::to_string(t.size()) + " entries, CONTROLS_TYPE = \"" +
                                     remote::RemoteValue(t, "CONTROLS_TYPE") + "\"");
                    timeline.Add(clock.time, "config", "core_firebaseRemoteConfig/projectId = " + projectId());
                };
        };
        registry::Core::InitializationFailed() +=
            [&] { timeline.Add(clock.time, "core", "initialization FAILED"); };
        engine.RegisterRunOnLoad(RunOnLoadPhase::AfterSceneLoad, "demo scene",
                                 [&] { tussle_sim::BuildDemoScene(engine, timeline); });

        const auto wallStart = std::chrono::steady_clock::now();
        engine.Start();
        timeline.Add(0, "engine", "started: " + engine.App().identifier + " " + engine.App().version +
                                      ", data in " + opt.dataDir.string());

        const float dt = 1.f / static_cast<float>(opt.fps);
        const long frames = std::lround(opt.seconds * opt.fps);
        tussle_sim::Progress progress(opt.seconds, opt.progress);
        for (long f = 0; f < frames; ++f) {
            // Simulated time runs far ahead of the wall clock: the Android
            // side's work (a remote-config fetch over HTTP) finishes within
            // the frame, as a frame of a device would give it time to.
            android.WaitForBackgroundThread();
            tussle_sim::ScriptInput(engine, clock.realtimeSinceStartup, dt);
            engine.Step(dt);
            // Downloads run on real threads: simulated time waits for them
            // (bounded) until they post something for the next frame.
            for (int waited = 0; assetsDemo.Pending() && main_thread::Queue().IsEmpty() && waited < 15000; ++waited)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            progress.Update(clock.realtimeSinceStartup);
        }
        progress.Finish();
        engine.Quit();
        coreUp = registry::Core::IsInitialized();
        std::string remoteSummary = "not available";
        if (auto remoteConfig = registry::Core::GetService<remote::IFirebaseRemoteConfigService>())
            remoteSummary = remoteConfig->IsRemoteConfigLoaded()
                                ? std::to_string(remoteConfig->RemoteConfig().size()) + " entries"
                                : std::string("not loaded");
        remoteLoaded.Reset();
        if (coreUp) registry::Core::ShutDown([&] { timeline.Add(clock.time, "core", "shut down"); });
        engine.Prefs().Save();
        // Closes the download connections before the backend stops.
        assets::CoreWebClient::SetDefaultHttpClient(nullptr);
        const double wall =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();

        std::printf("Timeline\n");
        timeline.Print(stdout);
        std::printf("\nSummary\n");
        std::printf("  frames            %lld at %d fps\n", static_cast<long long>(clock.frameCount), opt.fps);
        std::printf("  simulated time    %.3f s\n", clock.realtimeSinceStartup);
        std::printf("  wall time         %.3f s (%.0fx real time)\n", wall,
                    wall > 0 ? clock.realtimeSinceStartup / wall : 0.0);
        std::printf("  objects           %zu\n", engine.ObjectCount());
        std::printf("  console           %zu lines: %d warnings, %d errors, %d exceptions%s\n",
                    engine.GetConsole().Lines().size(), warnings, errors, exceptions,
                    expectedErrors ? (" (and " + std::to_string(expectedErrors) +
                                      " expected error(s) of --remote-mode fail)").c_str()
                                   : "");
        std::printf("  urls opened       %zu\n", engine.OpenedUrls().size());
        std::printf("  backend           %s, logo served %d time(s)\n", backendUrl.c_str(),
                    backend.Served("/assets/logo.png"));
        std::printf("  registry          %s\n", coreUp ? "initialized" : "NOT initialized");
        std::printf("  remote config     %s from %s (%s)\n", remoteSummary.c_str(),
                    platform::android_sim::SimulatedFirebaseSettings().source.c_str(), opt.remoteMode.c_str());
        std::printf("  analytics         %s\n", SummarizeEvents(eventsLog).c_str());
    }
    if (tempData) {
        std::error_code ec;
        fs::remove_all(opt.dataDir, ec);
    }
    if (exceptions > 0 || errors > 0 || !coreUp) {
        std::printf("result: FAILED (%d exceptions, %d errors%s)\n", exceptions, errors,
                    coreUp ? "" : ", registry not initialized");
        return 1;
    }
    std::printf("result: OK\n");
    return 0;
}
