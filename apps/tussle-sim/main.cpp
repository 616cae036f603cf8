// tussle-sim: runs the game's SDK headless on simulated time and prints a
// timeline of what happened.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include <velmora/assets/core_web_client.h>
#include "assets_demo.h"
#include "backend.h"
#include "cli.h"
#include "events_log.h"
#include "compare.h"
#include <velmora/config/config_hash.h>
#include <velmora/config/config_tools.h>
#include "consent_player.h"
#include "demo_scene.h"
#include <velmora/facade/ad_impression_tracker.h>
#include <velmora/facade/analytics_tracker.h>
#include <velmora/facade/orbis.h>
#include "ledger.h"
#include <velmora/logging/log.h>
#include <velmora/logging/log_testing.h>
#include "observation.h"
#include "orbis_game.h"
#include <velmora/platform/android/android_runtime.h>
#include <velmora/platform/android_sim/simulated_ad_classes.h>
#include <velmora/platform/android_sim/simulated_android_runtime.h>
#include <velmora/platform/android_sim/simulated_firebase_classes.h>
#include <velmora/platform/android_sim/simulated_web_view_plugin.h>
#include <velmora/platform/engine/engine.h>
#include <velmora/platform/engine_headless/headless_engine.h>
#include <velmora/platform/http/curl_http_client.h>
#include "population.h"
#include <velmora/privacy/consent_service_interface.h>
#include "privacy_setup.h"
#include "publisher_routes.h"
#include <velmora/registry/core.h>
#include <velmora/remote/build_info.h>
#include <velmora/remote/firebase_remote_config_service.h>
#include <velmora/remote/firebase_service.h>
#include "resources_dir.h"
#include "rss_probe.h"
#include <velmora/sdk/sdk.h>
#include "session.h"
#include "startup_profile.h"
#include "summary.h"
#include <velmora/support/errors.h>
#include <velmora/support/main_thread.h>
#include <velmora/support/sdk_observer.h>
#include "timeline.h"
#include "timeline_log_output.h"

namespace fs = std::filesystem;
using namespace velmora;
using namespace velmora::platform::engine;
using tussle_sim::Timeline;
using velmora::platform::engine_headless::EngineOptions;
using velmora::platform::engine_headless::HeadlessEngine;

namespace {

// A file that cannot be opened reads as empty, which the caller replaces with "{}" for the remote
// table.
std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return in ? std::string(std::istreambuf_iterator<char>(in), {}) : std::string();
}

// "7 events: level_end 1, level_start 2, ..." from the analytics events log.
std::string SummarizeEvents(const std::vector<tussle_sim::LoggedEvent>& events) {
    std::map<std::string, int> counts;
    int total = 0, unreadable = 0, collected = 0;
    for (const auto& event : events) {
        if (event.empty) continue;
        if (!event.name) {
            ++unreadable;
            continue;
        }
        ++counts[*event.name];
        ++total;
        if (event.consent.is_boolean() && event.consent.get<bool>()) ++collected;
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

// Analytics events by name from the events log.
tussle_sim::Json EventCounts(const std::vector<tussle_sim::LoggedEvent>& events) {
    tussle_sim::Json byName = tussle_sim::Json::object();
    int total = 0;
    for (const auto& event : events) {
        if (!event.name) continue;
        byName[*event.name] = byName.value(*event.name, 0) + 1;
        ++total;
    }
    return tussle_sim::Json{{"total", total}, {"byName", byName}};
}

// Three decimals keep the summary short: 1.23456 becomes 1.235. Halves round away from zero.
double Round3(double v) { return std::round(v * 1000) / 1000; }

// The start-up phases the frame loop sees come.
void MarkStartup(tussle_sim::StartupProfile& profile, const tussle_sim::OrbisGame& game) {
    if (!profile.Marked("consent: advertising identifier decided"))
        if (auto consent = registry::Core::GetService<privacy::IConsentService>())
            if (consent->GetConsentStatus(privacy::ConsentType::AdvertisingIdentifier) !=
                privacy::ConsentStatus::Unknown)
                profile.Mark("consent: advertising identifier decided");
    if (!profile.Marked("consent: analytics decided (privacy dialog)"))
        if (auto consent = registry::Core::GetService<privacy::IConsentService>())
            if (consent->GetConsentStatus(privacy::ConsentType::Analytics) != privacy::ConsentStatus::Unknown)
                profile.Mark("consent: analytics decided (privacy dialog)");
    if (facade::Orbis::InitializationComplete()) profile.Mark("ads: mediation initialization started (Orbis)");
    if (game.MediationLoadStarted()) profile.Mark(tussle_sim::StartupProfile::kMediationRequest);
}

// One session, step by step: Prepare (data directory, backend, Android side),
// SetUp (engine, SDK, game), Play (the frame loop), End (the teardown), then
// the summary and the result. Each step returns an exit code when the run
// cannot go on.
class SessionRun {
public:
    explicit SessionRun(tussle_sim::Options& opt) : opt_(opt), profile_(opt.startupProfile) {}

    int Run() {
        profile_.Mark("options read");
        if (int rc = PrepareDataDirectory(); rc >= 0) return rc;
        if (int rc = StartBackend(); rc >= 0) return rc;
        SetUpAndroidPlugins();
        {
            SetUpEngine();
            InstallSdkAndGame();
            Play();
            End();
            BuildSummary();
            PrintSummary();
            TearDownScene();
        }
        profile_.Mark("end: engine and Android side gone", true);
        backend_.Stop();
        profile_.Mark("end: embedded backend stopped", true);
        if (tempData_) {
            std::error_code ec;
            fs::remove_all(opt_.dataDir, ec);
        }
        failed_ = Failed();
        if (failed_ && !coreUp_)
            summary_["firstError"] = "the registry did not initialize";
        else if (failed_ && !firstError_.empty())
            summary_["firstError"] = firstError_;
        if (int rc = WriteOutputs(); rc >= 0) return rc;
        return Result();
    }

private:
    // A throwaway device lives in memory when the system has a memory file
    // system, as a population's do: its preference commits and its removal
    // at the end then cost no disk flushes.
    int PrepareDataDirectory() {
        if (!fs::is_directory(opt_.resources)) {
            std::fprintf(stderr, "tussle-sim: resource directory '%s' does not exist\n", opt_.resources.c_str());
            return 2;
        }
        tempData_ = opt_.dataDir.empty();
        if (tempData_) {
            std::error_code shm;
            const fs::path scratch = fs::is_directory("/dev/shm", shm) && ::access("/dev/shm", W_OK) == 0
                                         ? fs::path("/dev/shm")
                                         : fs::temp_directory_path();
            opt_.dataDir = scratch / ("tussle-sim-" + std::to_string(::getpid()));
        }
        // Cold: no preferences, cache or patches of an earlier run.
        coldDataDir_ = !fs::exists(opt_.dataDir) || fs::is_empty(opt_.dataDir);
        if (std::string error; !tussle_sim::CheckWritableDirectory(opt_.dataDir, error)) {
            std::fprintf(stderr, "tussle-sim: %s\n", error.c_str());
            return 2;
        }
        return -1;
    }

    // The embedded backend serves what the SDK calls, unless --backend names another server.
    int StartBackend() {
        embedded_ = opt_.backendUrl.empty();
        tussle_sim::RecordRequests(backend_, ledger_);
        publisher_.emplace(opt_.backendProfile);
        if (embedded_) {
            publisher_->Install(backend_.Server());
            if (const auto& log = opt_.backendProfile.requestLog; !log.empty() && !backend_.LogRequests(log)) {
                std::fprintf(stderr, "tussle-sim: cannot write the backend's request log '%s'\n", log.c_str());
                return 2;
            }
            if (!backend_.Start(opt_.backendProfile.port)) {
                std::fprintf(stderr, "tussle-sim: the embedded backend could not listen on 127.0.0.1\n");
                return 1;
            }
            publisher_->SetBaseUrl(backend_.BaseUrl());
            backend_.SetRemoteTableDown(opt_.backendProfile.remoteTableDown);
            backend_.SetVaryDiff(opt_.backendProfile.varyDiff);
            backend_.SetHostile(opt_.backendProfile.hostile);
            profile_.Mark("embedded backend listening");
        }
        backendUrl_ = embedded_ ? backend_.BaseUrl() : opt_.backendUrl;
        // The connectivity probe of the ad-failure events asks the backend too.
        facade::AnalyticsTracker::SetProbeUrl(backendUrl_ + "/probe");
        return -1;
    }

    // The remote table the backend serves and the device's simulated plug-ins.
    void SetUpAndroidPlugins() {
        const fs::path table = opt_.remoteTable.empty() ? opt_.resources / "backend" / "remote_config.json"
                                                        : opt_.remoteTable;
        std::string text = ReadFile(table);
        backend_.SetRemoteTable(text.empty() ? "{}" : text);
        platform::android_sim::SimulatedRemoteConfigSettings remote;
        remote.source = opt_.remoteSource.empty() ? backendUrl_ + "/remote-config" : opt_.remoteSource;
        platform::android_sim::ParseRemoteConfigMode(opt_.remoteMode, remote.mode);
        remote.slowSeconds = opt_.remoteDelay;
        platform::android_sim::SetSimulatedFirebaseSettings(remote);
        platform::android_sim::RegisterSimulatedFirebaseClasses();
        // The web-view ad plug-in's player follows the player profile.
        platform::android_sim::SimulatedWebViewPlugin::Register();
        platform::android_sim::WebViewPlayerSettings player;
        player.interstitialSeconds = opt_.player.interstitialSeconds;
        player.rewardedSeconds = opt_.player.rewardedSeconds;
        player.skipRate = opt_.player.skipRate;
        player.clickRate = opt_.player.clickRate;
        player.seed = opt_.seed * 2654435761u + 7;
        platform::android_sim::SimulatedWebViewPlugin::SetPlayer(player);
        tussle_sim::RegisterPrivacyPlugins();
        platform::android_sim::RegisterSimulatedAdClasses();
        timeline_.Keep(opt_.printTimeline);
    }

    void SetUpEngine() {
        EngineOptions eo;
        eo.resourceRoot = opt_.resources;
        eo.dataDirectory = opt_.dataDir;
        eo.echoConsole = opt_.verbose;
        eo.app.systemLanguage = opt_.language;
        engine_.emplace(std::move(eo));
        profile_.UseClock(&engine_->Time());
        profile_.Mark("engine created");
        platform::android_sim::SimulatedAndroidRuntime::Options ro;
        ro.engine = &*engine_;
        ro.defaultLocale = tussle_sim::DeviceLocaleFor(opt_.language);
        // Android-side work the game starts during a frame answers in the next one in every run.
        ro.backgroundBetweenFrames = true;
        android_.emplace(ro);
        privacyWatch_ = tussle_sim::WatchPrivacy(*android_, timeline_, engine_->Time());
        profile_.Mark("Android side ready");
        eventsLog_ = platform::android_sim::AnalyticsEventsLogPath(engine_->App().persistentDataPath);
        consentPlayer_.emplace(*android_, opt_.player, opt_.seed, ledger_, timeline_, eventsLog_);
        WatchConsole();
    }

    // Console lines are counted as they come (the console is emptied every
    // simulated minute, as nothing reads the old lines); an error the SDK's
    // observers attributed to a backend answer is expected, any other fails the run.
    void WatchConsole() {
        HeadlessEngine& engine = *engine_;
        const Clock& clock = engine.Time();
        const auto count = [this, &clock](const std::string& message, LogType type) {
            if (type == LogType::Exception) ++exceptions_;
            // The observers hear of a backend failure before its error line:
            // an error beyond the attributed ones is the first unexplained one.
            bool unexplained = type == LogType::Exception;
            if (type == LogType::Error) {
                const int errors = ++errors_;
                std::lock_guard lock(stats_.m);
                unexplained = errors > stats_.attributedErrors;
            }
            if (unexplained) {
                std::lock_guard lock(firstErrorLock_);
                if (firstError_.empty()) firstError_ = message.substr(0, message.find('\n'));
            }
            if (type == LogType::Warning) ++warnings_;
            if (type != LogType::Log) timeline_.Add(clock.time, LogTypeName(type), message);
            ++consoleLines_;
        };
        // Lines written while the engine was built (an unusable data
        // directory, for one) count like the later ones.
        for (const auto& line : engine.GetConsole().Lines()) count(line.message, line.type);
        engine.GetConsole().LogMessageReceived += [count](const std::string& message, const std::string&,
                                                          LogType type) { count(message, type); };
        engine.ObjectCreated += [this, &clock](SceneObject& g) {
            timeline_.Add(clock.time, "engine", "object created: " + g.Name());
        };
        engine.UrlOpened += [this, &clock](const std::string& url) {
            timeline_.Add(clock.time, "url", url);
            if (url.rfind("market://", 0) == 0) {
                std::lock_guard lock(stats_.m);
                ++stats_.storeLinksOpened;
            }
        };
    }

    // The SDK through its one entry point, with this run's backend, and the game on it.
    void InstallSdkAndGame() {
        HeadlessEngine& engine = *engine_;
        const Clock& clock = engine.Time();
#ifdef VELMORA_HAS_CONFIG_HASH
        config::ConfigTools::SetConfigHash(config::ConfigHash::HashValue);
#endif
        if (opt_.rewriteSdkLog)
            logging::SetLogTextRewriteForTests(
                [](std::string& text) { text = "(rewritten) " + std::string(text.rbegin(), text.rend()); });
        // The registry's lines reach the timeline whatever the shipped log filters say.
        logging::Log::AddConfig(std::make_shared<tussle_sim::TimelineLogConfig>(timeline_, clock));
        observing_ = ObserveSdk(std::make_shared<tussle_sim::SessionObserver>(timeline_, stats_, profile_, clock));
        game_.emplace(engine, timeline_, stats_, backendUrl_, opt_.player, opt_.seed);
        game_->InstallVendorSdks(opt_.player, opt_.seed);
        game_->WatchEventsLog(eventsLog_);
        sdk::SdkOptions options;
        options.androidRuntime = &*android_;
        options.houseAdServer = backendUrl_;
        options.assetsServer = backendUrl_;
        options.impressionServer = backendUrl_;
        options.startFacade = false;  // the game's Init state starts it (OrbisInitialize)
        sdk::InstallSdk(engine, std::move(options));
        profile_.Mark("registry catalogue registered");
        assetsDemo_.emplace(engine, timeline_, opt_.progress);
        coreSubscriptions_.push_back(registry::Core::InitializationSucceeded() += [this] { OnCoreUp(); });
        coreSubscriptions_.push_back(registry::Core::InitializationFailed() += [this] {
            timeline_.Add(engine_->Time().time, "core", "initialization FAILED");
        });
        BuildScene();
    }

    void OnCoreUp() {
        const Clock& clock = engine_->Time();
        timeline_.Add(clock.time, "core", "initialization succeeded");
        timeline_.Add(clock.time, "build", remote::BuildInfo::InfoString());
        profile_.Mark("registry initialized");
        assetsDemo_->Start();
        ShowProjectId();
        if (auto analytics = registry::Core::GetService<remote::IFirebaseService>()) {
            analytics->LogEventOnce("first_open");
            analytics->LogEvent("session_start");
        }
        if (auto remoteConfig = registry::Core::GetService<remote::IFirebaseRemoteConfigService>())
            remoteLoaded_ = remoteConfig->RemoteConfigLoadingSucceeded() += [this](const remote::RemoteConfigTable& t) {
                OnRemoteTable(t);
            };
    }

    // Every fetch raises the loaded event, and three parts of the game fetch
    // at start (the registry's start-up, the swipe input, Orbis): the values
    // are shown once, later loads only what changed. The facade's mechanisms
    // read them themselves; the session only records them.
    void OnRemoteTable(const remote::RemoteConfigTable& t) {
        const Clock& clock = engine_->Time();
        remoteTableLoaded_ = true;
        profile_.Mark("remote table: loaded");
        ++remoteLoads_;
        std::vector<std::pair<std::string, std::string>> changed;
        for (const auto& [key, value] : t) {
            auto known = stats_.remoteValues.find(key);
            if (known != stats_.remoteValues.end() && known->second == value) continue;
            changed.emplace_back(key, value);
            stats_.remoteValues[key] = value;
        }
        if (remoteLoads_ == 1)
            timeline_.Add(clock.time, "remote",
                          "table loaded: " + std::to_string(t.size()) + " entries, CONTROLS_TYPE = \"" +
                              remote::RemoteValue(t, "CONTROLS_TYPE") + "\"");
        else
            timeline_.Add(
                clock.time, "remote",
                "table loaded again (fetch " + std::to_string(remoteLoads_) + "): " + std::to_string(t.size()) +
                    " entries, " +
                    (changed.empty() ? std::string("unchanged") : std::to_string(changed.size()) + " changed"));
        for (const auto& [key, value] : changed)
            if (key != "CORE_CONFIG_DIFF") timeline_.Add(clock.time, "remote", key + " = " + value);
        ShowProjectId();
    }

    void ShowProjectId() {
        auto config = registry::Core::Config();
        auto node = config && config->ContainsPropertyTreeKey("core_firebaseRemoteConfig")
                        ? config->GetPropertyTree("core_firebaseRemoteConfig")
                        : nullptr;
        const std::string id = node ? node->GetProperty("projectId", "") : std::string();
        if (id == shownProjectId_) return;
        shownProjectId_ = id;
        timeline_.Add(engine_->Time().time, "config", "core_firebaseRemoteConfig/projectId = " + id);
    }

    // Levels of the player profile's length; the game's state machine between them.
    void BuildScene() {
        levelRandom_.seed(opt_.seed * 7919u + 3);
        tussle_sim::SceneHooks hooks;
        hooks.roundSeconds = [this](int) {
            std::uniform_real_distribution<double> jitter(-opt_.player.levelJitter, opt_.player.levelJitter);
            game_->LevelStarted();
            return opt_.player.levelSeconds * (1 + jitter(levelRandom_));
        };
        hooks.roundEnded = [this](int round, bool) { game_->LevelEnded(round); };
        hooks.busy = [this] { return game_->Busy(); };
        hooks.swiped = [this] { ++stats_.swipes; };
        engine_->RegisterRunOnLoad(RunOnLoadPhase::AfterFirstScene, "demo scene", [this, hooks] {
            tussle_sim::BuildDemoScene(*engine_, timeline_, hooks);
            game_->BuildStateMachine();
        });
    }

    // The frames: the clock steps once the loopback exchanges and the
    // creative downloads of this frame have answered, so every run of a seed
    // sees the same frames.
    void Play() {
        HeadlessEngine& engine = *engine_;
        const Clock& clock = engine.Time();
        wallStart_ = std::chrono::steady_clock::now();
        profile_.Mark("engine start (run-on-load hooks)");
        engine.Start();
        profile_.Mark("engine started");
        timeline_.Add(
            0, "engine",
            "started: " + engine.App().identifier + " " + engine.App().version + ", data in " + opt_.dataDir.string());
        timeline_.Add(
            0, "backend",
            (embedded_ ? "embedded at " : "external at ") + backendUrl_ + " (" + opt_.backendProfile.Describe() + ")");
        const float dt = 1.f / static_cast<float>(opt_.fps);
        const long frames = std::lround(opt_.seconds * opt_.fps);
        tussle_sim::Progress progress(opt_.seconds, opt_.progress);
        rss_.emplace(opt_.rssEvery);
        httpWaited_ = 0;
        for (long f = 0; f < frames; ++f) {
            WaitForTheFramesWork();
            if (profile_.Enabled() && !profile_.Complete()) MarkStartup(profile_, *game_);
            for (auto& note : publisher_->TakeNotes()) timeline_.Add(clock.time, "backend", std::move(note));
            tussle_sim::ScriptInput(engine, clock.realTimeSinceStartUp, dt);
            consentPlayer_->Update(clock.realTimeSinceStartUp);
            game_->Update();
            engine.Step(dt);
            // Downloads run on real threads: simulated time waits for them
            // (bounded) until they post something for the next frame.
            for (int waited = 0;
                 assetsDemo_->Pending() && main_thread::Queue().IsEmpty() && waited < 15000 && HttpWaitLeft() > 0;
                 ++waited) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                httpWaited_ += 0.001;
            }
            progress.Update(clock.realTimeSinceStartUp);
            rss_->Update(clock.realTimeSinceStartUp);
            // The simulated runtime logs every Java call for tests and the
            // console keeps every line; nothing here reads them again, and a
            // session of hours would keep them all.
            if (f % (60L * opt_.fps) == 0) {
                android_->ClearCallLog();
                engine.GetConsole().Clear();
            }
        }
        progress.Finish();
        profile_.Mark("end: last frame played", true);
        rss_->Finish(clock.realTimeSinceStartUp);
    }

    // The wall time the clock may still be held for HTTP, in all: a hostile
    // backend (trickled or endless answers) cannot keep the session going.
    double HttpWaitLeft() const { return std::max(0.0, opt_.httpWaitSeconds - httpWaited_); }
    bool WaitForTransfers(double most) {
        const auto start = std::chrono::steady_clock::now();
        const bool done = platform::http::CurlHttpClient::WaitForNoTransfers(
            std::chrono::microseconds(std::llround(std::min(most, HttpWaitLeft()) * 1e6)));
        httpWaited_ += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        return done;
    }

    void WaitForTheFramesWork() {
        // Simulated time runs far ahead of the wall clock: the Android side's
        // work (a remote-config fetch over HTTP) finishes within the frame,
        // as a frame of a device would give it time to. Mostly the remote
        // table's fetch: counted as time held for HTTP.
        const auto start = std::chrono::steady_clock::now();
        android_->WaitForBackgroundThread();
        httpWaited_ += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // A loopback exchange in flight holds the clock (in real time,
        // bounded), so its answer reaches the same frame in every run.
        const bool stalled = !WaitForTransfers(5);
        // A finished download may still be on its way to the main thread
        // (moved into place on a worker): the frame waits for it too.
        auto downloading = [this] {
            std::lock_guard lock(stats_.m);
            return stats_.downloadsActive > 0;
        };
        for (int waited = 0; !stalled && downloading() && main_thread::Queue().IsEmpty() &&
                             platform::http::CurlHttpClient::TransfersInProcess() == 0 && waited < 8000;
             ++waited)
            std::this_thread::sleep_for(std::chrono::microseconds(250));
        if (stalled) ++stalledFrames_;
    }

    // The end: the last sends, the game's handlers, the SDK (facade first,
    // then the registry), the connections of the download clients.
    void End() {
        HeadlessEngine& engine = *engine_;
        // Sends started on the last frame reach the backend before the teardown (bounded).
        WaitForTransfers(5);
        if (HttpWaitLeft() <= 0)
            timeline_.Add(engine.Time().time, "backend",
                          "the clock stopped waiting for HTTP exchanges (--http-wait spent)");
        game_->Finish();
        engine.Quit();
        coreUp_ = registry::Core::IsInitialized();
        if (auto remoteConfig = registry::Core::GetService<remote::IFirebaseRemoteConfigService>())
            remoteSummary_ = remoteConfig->IsRemoteConfigLoaded()
                                 ? std::to_string(remoteConfig->RemoteConfig().size()) + " entries"
                                 : std::string("not loaded");
        remoteLoaded_.Reset();
        // In-flight sends at the end are pending: counted before the teardown cancels them.
        inFlightAtEnd_ = platform::http::CurlHttpClient::TransfersInProcess();
        profile_.Mark("end: last sends waited for, ads finished", true);
        sdk::ShutdownSdk();
        timeline_.Add(engine.Time().time, "core", "shut down");
        coreSubscriptions_.clear();
        profile_.Mark("end: registry shut down", true);
        engine.Prefs().Save();
        // Answers that arrived after the last frame are delivered, so the
        // routines waiting for them end and release their HTTP clients.
        for (int i = 0; i < 10 && !main_thread::Queue().IsEmpty(); ++i) main_thread::Queue().Dispatch();
        // Closes the download connections before the backend stops.
        assets::CoreWebClient::SetDefaultHttpClient(nullptr);
        facade::AdImpressionTracker::UseHttpClient(nullptr);
        observing_.Reset();
        wall_ = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart_).count();
    }

    // The summary: only what the seed decides.
    struct ShownAds {
        int house = 0, mediation = 0, clicks = 0;
    };
    void BuildSummary();
    ShownAds SummarizeAds();
    void SummarizeBackend(const ShownAds& shown);
    void SummarizePlay(const ShownAds& shown);
    void PrintSummary();

    // The scene goes while the Android side is still there; then the runtime and the engine.
    void TearDownScene() {
        for (auto* root : engine_->RootObjects()) engine_->DestroyNow(root);
        profile_.UseClock(nullptr);
        assetsDemo_.reset();
        game_.reset();
        consentPlayer_.reset();
        privacyWatch_.reset();
        android_.reset();
        engine_.reset();
    }

    int WriteOutputs() {
        std::string error;
        if (!opt_.jsonFile.empty() && !tussle_sim::WriteText(opt_.jsonFile, tussle_sim::DumpJson(summary_), error)) {
            std::fprintf(stderr, "tussle-sim: %s\n", error.c_str());
            return 1;
        }
        if (!opt_.reportFile.empty() &&
            !tussle_sim::WriteText(opt_.reportFile, tussle_sim::SessionReport(summary_), error)) {
            std::fprintf(stderr, "tussle-sim: %s\n", error.c_str());
            return 1;
        }
        return -1;
    }

    // Failed: an exception, an error no backend answer explains, or no registry.
    int Unattributed() const { return std::max(0, errors_.load() - stats_.attributedErrors); }
    bool Failed() const { return exceptions_ > 0 || Unattributed() > 0 || !coreUp_; }

    int Result() {
        const int unattributed = Unattributed();
        if (failed_) {
            std::printf("result: FAILED (%d exceptions, %d errors not caused by a backend answer%s)\n",
                        exceptions_.load(), unattributed, coreUp_ ? "" : ", registry not initialized");
            if (!firstError_.empty()) std::printf("first error: %s\n", firstError_.c_str());
            return 1;
        }
        if (profile_.Enabled()) {
            profile_.Mark("end: data directory removed, outputs written", true);
            profile_.Print(stdout, coldDataDir_);
        }
        std::printf("result: OK\n");
        return 0;
    }

    tussle_sim::Options& opt_;
    tussle_sim::StartupProfile profile_;
    bool tempData_ = false, coldDataDir_ = false, embedded_ = true;
    tussle_sim::PrivacyLedger ledger_;  // the backend's threads write it until the backend stops
    tussle_sim::Backend backend_;
    std::optional<tussle_sim::PublisherRoutes> publisher_;
    std::string backendUrl_;
    Timeline timeline_;
    tussle_sim::SessionStats stats_;
    tussle_sim::Json summary_;
    std::atomic<int> exceptions_{0}, errors_{0}, warnings_{0};
    std::atomic<std::size_t> consoleLines_{0};
    std::mutex firstErrorLock_;
    std::string firstError_;
    std::optional<HeadlessEngine> engine_;
    std::optional<platform::android_sim::SimulatedAndroidRuntime> android_;
    std::optional<tussle_sim::ConsentPlayer> consentPlayer_;
    std::shared_ptr<void> privacyWatch_;
    fs::path eventsLog_;
    std::vector<tussle_sim::LoggedEvent> events_;  // the log as the session ended (BuildSummary)
    ScopedSubscription observing_;
    std::optional<tussle_sim::OrbisGame> game_;
    std::optional<tussle_sim::AssetsDemo> assetsDemo_;
    std::vector<ScopedSubscription> coreSubscriptions_;
    ScopedSubscription remoteLoaded_;
    bool remoteTableLoaded_ = false;
    int remoteLoads_ = 0;
    std::string shownProjectId_;
    std::mt19937 levelRandom_;
    std::optional<tussle_sim::RssProbe> rss_;
    int stalledFrames_ = 0;
    double httpWaited_ = 0;  // wall seconds the clock was held for HTTP
    std::chrono::steady_clock::time_point wallStart_;
    bool coreUp_ = false;
    std::string remoteSummary_ = "not available";
    std::size_t inFlightAtEnd_ = 0;
    double wall_ = 0;
    bool failed_ = false;
};

void SessionRun::BuildSummary() {
    events_ = tussle_sim::ReadEventsLog(eventsLog_);  // the session is over: the log is complete
    std::lock_guard lock(stats_.m);
    const ShownAds shown = SummarizeAds();
    SummarizeBackend(shown);
    SummarizePlay(shown);
    if (rss_->Enabled()) summary_["rss"] = rss_->Samples();
}

// The session's identity and its ads: the records, the table, the split.
SessionRun::ShownAds SessionRun::SummarizeAds() {
    using tussle_sim::Json;
    const Clock& clock = engine_->Time();
    Json records = Json::array();
    std::vector<double> interstitialShown;
    ShownAds shown;
    stats_.ForEachAd([&](const tussle_sim::AdRecord& record) {
        const double time = record.Time();
        const std::string &kind = stats_.Text(record.kind), &source = stats_.Text(record.source),
                          &event = stats_.Text(record.event);
        records.push_back(Json::array({Round3(time), kind, source, event}));
        if (event == "shown") {
            (source == "house" ? shown.house : shown.mediation)++;
            if (kind == "interstitial") interstitialShown.push_back(time);
        }
        if (event == "clicked") ++shown.clicks;
    });
    Json intervals = Json::array();
    for (std::size_t i = 1; i < interstitialShown.size(); ++i)
        intervals.push_back(Round3(interstitialShown[i] - interstitialShown[i - 1]));
    Json& s = summary_;
    s["kind"] = "session";
    s["seed"] = opt_.seed;
    if (opt_.playerIndex >= 0) s["player"] = opt_.playerIndex;
    s["simulatedSeconds"] = Round3(clock.realTimeSinceStartUp);
    s["frames"] = clock.frameCount;
    s["backend"] = embedded_ ? "embedded" : backendUrl_;
    s["backendProfile"] = opt_.backendProfile.Describe();
    s["ads"] = tussle_sim::AdTable(records);
    s["split"] = {{"house", shown.house}, {"mediation", shown.mediation}};
    s["unfilled"] = stats_.unfilled;
    s["interstitialIntervals"] = intervals;
    s["adEvents"] = records;
    return shown;
}

// What reached the backend, what failed there (as the SDK's observers
// attributed it), and what is retried or pending.
void SessionRun::SummarizeBackend(const ShownAds& shown) {
    using tussle_sim::Json;
    const auto counts = publisher_->Counts();
    Json& s = summary_;
    // Every impression of a house ad reaches the backend once: as a
    // tracking GET or as a Fenn display event.
    const int reached = counts.events + counts.impressionHits;
    // Mediation impressions report to the collection server (/send-data/...).
    s["impressions"] = {{"shown", shown.house},
                        {"posted", embedded_ ? counts.events : -1},
                        {"trackingHits", embedded_ ? counts.impressionHits : -1},
                        {"pending", embedded_ ? std::max(0, shown.house - reached) : -1},
                        {"failedSends", stats_.impressionEventsFailed},
                        {"mediationShown", shown.mediation},
                        {"mediationPosted", embedded_ ? counts.collectionPosts : stats_.recordsPosted}};
    s["fenn"] = {{"queueAttempts", stats_.queueAttempts},
                 {"queueRetries", std::max(0, stats_.queueAttempts - 1)},
                 {"queueAnswered", stats_.queueAnswers > 0 ? 1 : 0},
                 {"events", embedded_ ? counts.events : -1},
                 {"eventsByPlacement", counts.eventsByPlacement}};
    const int refused = embedded_ ? counts.collectionRefused : stats_.recordsRefused;
    s["collection"] = {{"posted", embedded_ ? counts.collectionPosts : stats_.recordsPosted}, {"refused", refused}};
    s["downloads"] = {{"done", stats_.downloadsDone}, {"failed", stats_.downloadsFailed}};
    std::map<std::string, int> failedBy;
    for (const auto& f : stats_.backendFailures)
        ++failedBy[f.request + ": " + f.answer + (f.retried ? ", asked again" : ", given up")];
    Json failures = Json::array();
    for (const auto& [what, n] : failedBy) failures.push_back(std::to_string(n) + " x " + what);
    s["backendFailures"] = failures;
    Json pendingWork = Json::array();
    if (stats_.queueAttempts > 1)
        pendingWork.push_back("Fenn queue: " + std::to_string(stats_.queueAttempts) + " attempts (" +
                              std::to_string(stats_.queueAttempts - 1) + " retried)" +
                              (stats_.queueAnswers ? "" : ", no ads from the queue"));
    if (stats_.impressionEventsFailed)
        pendingWork.push_back(std::to_string(stats_.impressionEventsFailed) + " impression send(s) failed");
    if (refused)
        pendingWork.push_back(std::to_string(refused) + " impression record(s) refused by the collection server");
    if (!remoteTableLoaded_) pendingWork.push_back("remote table not loaded: the game ran on the shipped defaults");
    if (inFlightAtEnd_)
        pendingWork.push_back(std::to_string(inFlightAtEnd_) + " HTTP transfer(s) in flight at the end");
    s["pendingWork"] = pendingWork;
}

// The player's session: the banner strip, clicks, levels, revenue, privacy,
// the remote values and the analytics events.
void SessionRun::SummarizePlay(const ShownAds& shown) {
    using tussle_sim::Json;
    Json& s = summary_;
    s["banner"] = {{"turns", {{"house", stats_.bannerTurnsHouse}, {"mediation", stats_.bannerTurnsMediation}}},
                   {"mediation",
                    {{"loads", stats_.bannerLoads},
                     {"loaded", stats_.bannerLoaded},
                     {"failed", stats_.bannerLoadFailed},
                     {"refreshes", stats_.bannerRefreshes},
                     {"displayed", stats_.bannerDisplayed}}}};
    s["clicks"] = shown.clicks;
    s["storeLinks"] = stats_.storeLinksOpened;
    s["levels"] = stats_.levels;
    s["swipes"] = stats_.swipes;
    s["revenueMilestones"] = stats_.revenueMilestones;
    // The tracker's lifetime total as the device keeps it.
    double lifetime = stats_.lifetimeRevenue;
    if (engine_->Prefs().HasKey(facade::AdImpressionTracker::kLifetimeRevenueKey))
        lifetime = std::strtod(engine_->Prefs().GetString(facade::AdImpressionTracker::kLifetimeRevenueKey).c_str(),
                               nullptr);
    auto usd = [](double v) { return std::round(v * 1e6) / 1e6; };
    s["revenue"] = {{"session", usd(stats_.sessionRevenue)},
                    {"lifetime", usd(lifetime)},
                    {"paidImpressions", stats_.paidImpressions}};
    s["revenueOverTime"] = Json::array();
    stats_.ForEachRevenue([&](double t, double value) { s["revenueOverTime"].push_back({Round3(t), value}); });
    s["privacy"] = consentPlayer_->Summary(events_);
    s["remote"] = {{"loaded", remoteTableLoaded_}, {"values", stats_.remoteValues}};
    s["analytics"] = EventCounts(events_);
}

void SessionRun::PrintSummary() {
    const Clock& clock = engine_->Time();
    if (opt_.printTimeline) {
        std::printf("Timeline\n");
        timeline_.Print(stdout);
    }
    std::printf("\nSummary\n");
    std::printf("  frames            %lld at %d fps\n", static_cast<long long>(clock.frameCount), opt_.fps);
    std::printf("  simulated time    %.3f s\n", clock.realTimeSinceStartUp);
    std::printf("  wall time         %.3f s (%.0fx real time)\n", wall_,
                wall_ > 0 ? clock.realTimeSinceStartUp / wall_ : 0.0);
    std::printf("  objects           %zu\n", engine_->ObjectCount());
    const int attributed = std::min(errors_.load(), stats_.attributedErrors);
    std::printf("  console           %zu lines: %d warnings, %d errors, %d exceptions%s\n", consoleLines_.load(),
                warnings_.load(), errors_.load(), exceptions_.load(),
                attributed ? (" (" + std::to_string(attributed) + " error(s) caused by backend answers)").c_str() : "");
    std::printf("  urls opened       %zu\n", engine_->OpenedUrls().size());
    std::printf("  backend           %s (%s), logo served %d time(s)\n", backendUrl_.c_str(),
                opt_.backendProfile.Describe().c_str(), backend_.Served("/assets/logo.png"));
    std::printf("  registry          %s\n", coreUp_ ? "initialized" : "NOT initialized");
    std::printf("  remote config     %s from %s (%s)\n", remoteSummary_.c_str(),
                platform::android_sim::SimulatedFirebaseSettings().source.c_str(), opt_.remoteMode.c_str());
    std::printf("  analytics         %s\n", SummarizeEvents(events_).c_str());
    tussle_sim::PrintSessionSummary(stdout, summary_);
    if (rss_->Enabled()) {
        const auto samples = rss_->Samples();
        if (!samples.empty())
            std::printf("  resident memory   %ld kB at %.0f s, %ld kB at the end (%zu samples)\n",
                        samples.front()[1].get<long>(), samples.front()[0].get<double>(), samples.back()[1].get<long>(),
                        samples.size());
    }
    if (stalledFrames_)
        std::printf("  clock held        %d frame(s) waited 5 s for a transfer and went on\n", stalledFrames_);
    profile_.Mark("end: summary printed", true);
}

}  // namespace

int RunSession(tussle_sim::Options& opt) { return SessionRun(opt).Run(); }

int main(int argc, char** argv) {
    tussle_sim::StartupProfile::SetProcessStart(tussle_sim::StartupProfile::WallClock::now());
    if (argc >= 2 && std::string(argv[1]) == "merge") return tussle_sim::RunMerge(argc - 1, argv + 1);
    const auto childSession = [](int childArgc, char** childArgv) {
        tussle_sim::Options child;
        child.resources = tussle_sim::DefaultResources();
        if (int rc = tussle_sim::ParseOptions(childArgc, childArgv, child); rc >= 0) return rc;
        return RunSession(child);
    };
    if (argc >= 2 && std::string(argv[1]) == "compare")
        return tussle_sim::RunCompare(argc - 1, argv + 1, argv[0], childSession);
    tussle_sim::Options opt;
    opt.resources = tussle_sim::DefaultResources();
    if (int rc = tussle_sim::ParseOptions(argc, argv, opt); rc >= 0) return rc;
    if (opt.players > 0) return tussle_sim::RunPopulation(opt, argv[0], childSession);
    return RunSession(opt);
}
