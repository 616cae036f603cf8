// tussle-sim: runs the game's SDK headless on simulated time and prints a
// timeline of what happened.
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "assets/assets_catalogue.h"
#include "assets/core_web_client.h"
#include <random>
#include <thread>

#include "assets_demo.h"
#include "backend.h"
#include "cli.h"
#include "compare.h"
#include "consent_player.h"
#include "ledger.h"
#include "facade/ad_impression_tracker.h"
#include "facade/orbis.h"
#include "privacy/consent_service_interface.h"
#include "facade/analytics_tracker.h"
#include "config/config_hash.h"
#include "config/config_tools.h"
#include "crosspromo/cross_promo_service.h"
#include "crosspromo/fenn_waterfall_source.h"
#include "demo_scene.h"
#include "facade/vendor_sdks.h"
#include "orbis_game.h"
#include "platform/android_sim/simulated_ad_classes.h"
#include "platform/android_sim/simulated_web_view_plugin.h"
#include "platform/http/curl_http_client.h"
#include "population.h"
#include "publisher_routes.h"
#include "sdk_watch.h"
#include "startup_profile.h"
#include "session.h"
#include "summary.h"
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
#include "rss_probe.h"
#include "support/errors.h"
#include "support/main_thread.h"
#include "timeline.h"
#include "timeline_log_output.h"

namespace fs = std::filesystem;
using namespace velmora;
using namespace velmora::platform::engine;
using tussle_sim::Timeline;

namespace {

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

// Analytics events by name from the events log.
tussle_sim::Json EventCounts(const fs::path& log) {
    std::ifstream in(log);
    tussle_sim::Json byName = tussle_sim::Json::object();
    int total = 0;
    for (std::string line; std::getline(in, line);) {
        auto event = nlohmann::json::parse(line, nullptr, false);
        if (event.is_discarded() || !event.contains("name") || !event["name"].is_string()) continue;
        const std::string name = event["name"];
        byName[name] = byName.value(name, 0) + 1;
        ++total;
    }
    return tussle_sim::Json{{"total", total}, {"byName", byName}};
}

// Drill lines: errors the backend profile asks for are expected, not faults.
bool ExpectedDrillError(const tussle_sim::BackendProfile& p, const std::string& remoteMode, const std::string& m) {
    if (m == "Downloading Firebase Remote Config failed." && (remoteMode == "fail" || p.remoteTableDown)) return true;
    if (p.fennStatus && (m.find("[fenn] Could not fetch queue data") != std::string::npos ||
                         m.find("[fenn] Bad Request. No retry") != std::string::npos))
        return true;
    return false;
}

double Round3(double v) { return std::round(v * 1000) / 1000; }

// The start-up phases the frame loop sees come.
void MarkStartup(tussle_sim::StartupProfile& profile, const tussle_sim::OrbisGame& game) {
    if (!profile.Marked("consent: advertising identifier decided"))
        if (auto consent = registry::Core::GetService<privacy::IConsentService>())
            if (consent->GetConsentStatus(privacy::ConsentType::AdvertisingIdentifier) != privacy::ConsentStatus::Unknown)
                profile.Mark("consent: advertising identifier decided");
    if (!profile.Marked("consent: analytics decided (privacy dialog)"))
        if (auto consent = registry::Core::GetService<privacy::IConsentService>())
            if (consent->GetConsentStatus(privacy::ConsentType::Analytics) != privacy::ConsentStatus::Unknown)
                profile.Mark("consent: analytics decided (privacy dialog)");
    if (facade::Orbis::InitializationComplete()) profile.Mark("ads: mediation initialization started (Orbis)");
    if (game.MediationLoadStarted()) profile.Mark(tussle_sim::StartupProfile::kMediationRequest);
}

}  // namespace

int RunSession(tussle_sim::Options& opt) {
    tussle_sim::StartupProfile profile(opt.startupProfile);
    profile.Mark("options read");
    if (!fs::is_directory(opt.resources)) {
        std::fprintf(stderr, "tussle-sim: resource directory '%s' does not exist\n", opt.resources.c_str());
        return 2;
    }
    const bool tempData = opt.dataDir.empty();
    // A throwaway device lives in memory when the system has a memory file
    // system, as a population's do: its preference commits and its removal
    // at the end then cost no disk flushes.
    if (tempData) {
        std::error_code shm;
        const fs::path scratch = fs::is_directory("/dev/shm", shm) && ::access("/dev/shm", W_OK) == 0
                                     ? fs::path("/dev/shm")
                                     : fs::temp_directory_path();
        opt.dataDir = scratch / ("tussle-sim-" + std::to_string(::getpid()));
    }
    // Cold: no preferences, cache or patches of an earlier run.
    const bool coldDataDir = !fs::exists(opt.dataDir) || fs::is_empty(opt.dataDir);
    if (std::string error; !tussle_sim::CheckWritableDirectory(opt.dataDir, error)) {
        std::fprintf(stderr, "tussle-sim: %s\n", error.c_str());
        return 2;
    }

    // The embedded backend serves what the SDK calls, unless --backend names another server.
    const bool embedded = opt.backendUrl.empty();
    tussle_sim::PrivacyLedger ledger;
    tussle_sim::Backend backend;
    tussle_sim::RecordRequests(backend, ledger);
    tussle_sim::PublisherRoutes publisher(opt.backendProfile);
    if (embedded) {
        publisher.Install(backend.Server());
        if (!backend.Start()) {
            std::fprintf(stderr, "tussle-sim: the embedded backend could not listen on 127.0.0.1\n");
            return 1;
        }
        publisher.SetBaseUrl(backend.BaseUrl());
        backend.SetRemoteTableDown(opt.backendProfile.remoteTableDown);
        profile.Mark("embedded backend listening");
    }
    const std::string backendUrl = embedded ? backend.BaseUrl() : opt.backendUrl;
    // The connectivity probe of the ad-failure events asks the backend too.
    facade::AnalyticsTracker::SetProbeUrl(backendUrl + "/probe");
    // The remote table the backend serves and where the simulated remote-config
    // bridge fetches it.
    {
        const fs::path table = opt.remoteTable.empty() ? opt.resources / "backend" / "remote_config.json" : opt.remoteTable;
        std::string text = ReadFile(table);
        backend.SetRemoteTable(text.empty() ? "{}" : text);
        platform::android_sim::SimulatedRemoteConfigSettings remote;
        remote.source = opt.remoteSource.empty() ? backendUrl + "/remote-config" : opt.remoteSource;
        platform::android_sim::ParseRemoteConfigMode(opt.remoteMode, remote.mode);
        remote.slowSeconds = opt.remoteDelay;
        platform::android_sim::SetSimulatedFirebaseSettings(remote);
    }
    platform::android_sim::RegisterSimulatedFirebaseClasses();
    // The web-view ad plug-in's player follows the player profile.
    platform::android_sim::SimulatedWebViewPlugin::Register();
    {
        platform::android_sim::WebViewPlayerSettings player;
        player.interstitialSeconds = opt.player.interstitialSeconds;
        player.rewardedSeconds = opt.player.rewardedSeconds;
        player.skipRate = opt.player.skipRate;
        player.clickRate = opt.player.clickRate;
        player.seed = opt.seed * 2654435761u + 7;
        platform::android_sim::SimulatedWebViewPlugin::SetPlayer(player);
    }

    Timeline timeline;
    timeline.Keep(opt.printTimeline);
    tussle_sim::SessionStats stats;
    tussle_sim::Json summary;
    int exceptions = 0, errors = 0, warnings = 0, expectedErrors = 0;
    std::string firstError;  // of a failed session, for the population's list
    bool coreUp = false;
    double wall = 0;
    {
        EngineOptions eo;
        eo.resourceRoot = opt.resources;
        eo.dataDirectory = opt.dataDir;
        eo.echoConsole = opt.verbose;
        eo.app.systemLanguage = opt.language;
        Engine engine(std::move(eo));
        const Clock& clock = engine.Time();
        profile.UseClock(&clock);
        profile.Mark("engine created");
        // The Android side: the platform's classes and the publisher's plug-ins, simulated.
        tussle_sim::RegisterPrivacyPlugins();
        platform::android_sim::RegisterSimulatedAdClasses();
        platform::android_sim::SimulatedAndroidRuntime::Options ro;
        ro.engine = &engine;
        ro.defaultLocale = tussle_sim::DeviceLocaleFor(opt.language);
        // Android-side work the game starts during a frame answers in the next one in every run.
        ro.backgroundBetweenFrames = true;
        platform::android_sim::SimulatedAndroidRuntime android(ro);
        platform::android::AndroidRuntime::SetCurrent(&android);
        auto privacyWatch = tussle_sim::WatchPrivacy(android, timeline, clock);
        profile.Mark("Android side ready");
        const fs::path eventsLog = platform::android_sim::AnalyticsEventsLogPath(engine.App().persistentDataPath);
        tussle_sim::ConsentPlayer consentPlayer(android, opt.player, opt.seed, ledger, timeline, eventsLog);

        // Lines are counted as they come: the console is emptied every
        // simulated minute, as nothing reads the old lines.
        std::atomic<std::size_t> consoleLines{0};
        const auto count = [&](const std::string& message, LogType type) {
            if (type == LogType::Exception) ++exceptions;
            // The failures --remote-mode fail and the backend profile ask for are expected, not faults.
            if (type == LogType::Error && ExpectedDrillError(opt.backendProfile, opt.remoteMode, message))
                ++expectedErrors;
            else if (type == LogType::Error)
                ++errors;
            if ((type == LogType::Exception || (type == LogType::Error && !ExpectedDrillError(opt.backendProfile, opt.remoteMode, message))) &&
                firstError.empty())
                firstError = message;
            if (type == LogType::Warning) ++warnings;
            if (type != LogType::Log) timeline.Add(clock.time, LogTypeName(type), message);
            ++consoleLines;
        };
        // Lines written while the engine was built (an unusable data
        // directory, for one) count like the later ones.
        for (const auto& line : engine.GetConsole().Lines()) count(line.message, line.type);
        engine.GetConsole().LogMessageReceived += [&](const std::string& message, const std::string&, LogType type) {
            count(message, type);
        };
        engine.ObjectCreated += [&](GameObject& g) { timeline.Add(clock.time, "engine", "object created: " + g.Name()); };
        engine.UrlOpened += [&](const std::string& url) {
            timeline.Add(clock.time, "url", url);
            if (url.rfind("market://", 0) == 0) {
                std::lock_guard lock(stats.m);
                ++stats.storeLinksOpened;
            }
        };
        // The SDK: the registry starts from the engine's run-on-load hooks and
        // reads "Core/config" through the configuration loader.
#ifdef VELMORA_HAS_CONFIG_HASH
        config::ConfigTools::SetConfigHash(config::ConfigHash::HashValue);
#endif
        // The registry's lines reach the timeline whatever the shipped log filters say.
        logging::Log::AddConfig(std::make_shared<tussle_sim::TimelineLogConfig>(timeline, clock));
        logging::Log::AddConfig(std::make_shared<tussle_sim::SdkWatchConfig>(timeline, stats, clock));
        if (profile.Enabled()) logging::Log::AddConfig(std::make_shared<tussle_sim::StartupProfileLogConfig>(profile));
        // The shipped document names the backend's host only; its address is this run's.
        auto configProvider = [backendUrl]() -> std::shared_ptr<serialization::PropertyTree> {
            auto document = config::ConfigTools::LoadConfig();
            if (document) {
                if (auto node = document->GetPropertyTree("CoreAssets"))
                    if (auto server = node->GetPropertyTree("serverConfig"))
                        server->AddOrUpdateProperty("url", backendUrl + "/");
                if (document->ContainsPropertyTreeKey("CrossPromo.Fenn"))
                    if (auto fenn = document->GetPropertyTree("CrossPromo.Fenn")) {
                        fenn->AddOrUpdateProperty("serviceUrl", backendUrl + "/");
                        fenn->AddOrUpdateProperty("bannerHtmlContainer", backendUrl + "/test/banner.html");
                    }
            }
            return document;
        };
        registry::RegisterCoreStartup(engine,
                                      logging_config::ConfiguratorCatalogue() + assets::AssetsCatalogue() +
                                          remote::RemoteCatalogue() + tussle_sim::PrivacyServices(engine) +
                                          crosspromo::CrossPromoCatalogue(),
                                      configProvider);
        profile.Mark("registry catalogue registered");
        tussle_sim::AssetsDemo assetsDemo(engine, timeline, opt.progress);
        ScopedSubscription assetsStart = registry::Core::InitializationSucceeded() += [&] { assetsDemo.Start(); };
        tussle_sim::AdSession ads(engine, timeline, stats, opt.player, opt.seed);
        // The game's state machine starts Orbis; mediation ads come through it.
        tussle_sim::OrbisGame orbisGame(engine, timeline, stats, backendUrl);
        orbisGame.InstallVendorSdks(opt.player, opt.seed);
        orbisGame.WatchEventsLog(eventsLog);
        ads.SetMediation(&orbisGame);
        auto projectId = [] {
            auto config = registry::Core::Config();
            auto node = config && config->ContainsPropertyTreeKey("core_firebaseRemoteConfig")
                            ? config->GetPropertyTree("core_firebaseRemoteConfig")
                            : nullptr;
            return node ? node->GetProperty("projectId", "") : std::string();
        };
        ScopedSubscription remoteLoaded;
        bool remoteTableLoaded = false;
        // Every fetch raises the loaded event, and three parts of the game
        // fetch at start (the registry's start-up, the swipe input, Orbis):
        // the values are shown once, later loads only what changed.
        int remoteLoads = 0;
        std::string shownProjectId;
        auto showProjectId = [&] {
            const std::string id = projectId();
            if (id == shownProjectId) return;
            shownProjectId = id;
            timeline.Add(clock.time, "config", "core_firebaseRemoteConfig/projectId = " + id);
        };
        ScopedSubscription coreSucceeded = registry::Core::InitializationSucceeded() += [&] {
            timeline.Add(clock.time, "core", "initialization succeeded");
            timeline.Add(clock.time, "build", remote::BuildInfo::InfoString());
            showProjectId();
            if (auto analytics = registry::Core::GetService<remote::IFirebaseService>()) {
                analytics->LogEventOnce("first_open");
                analytics->LogEvent("session_start");
            }
            ads.OnCoreReady();
            if (auto remoteConfig = registry::Core::GetService<remote::IFirebaseRemoteConfigService>())
                remoteLoaded = remoteConfig->RemoteConfigLoadingSucceeded() += [&](const remote::RemoteConfigTable& t) {
                    remoteTableLoaded = true;
                    profile.Mark("remote table: loaded");
                    ++remoteLoads;
                    std::vector<std::pair<std::string, std::string>> changed;
                    for (const auto& [key, value] : t) {
                        auto known = stats.remoteValues.find(key);
                        if (known != stats.remoteValues.end() && known->second == value) continue;
                        changed.emplace_back(key, value);
                        stats.remoteValues[key] = value;
                        ads.SetRemoteValue(key, value);
                    }
                    if (remoteLoads == 1)
                        timeline.Add(clock.time, "remote",
                                     "table loaded: " + std::to_string(t.size()) + " entries, CONTROLS_TYPE = \"" +
                                         remote::RemoteValue(t, "CONTROLS_TYPE") + "\"");
                    else
                        timeline.Add(clock.time, "remote",
                                     "table loaded again (fetch " + std::to_string(remoteLoads) + "): " +
                                         std::to_string(t.size()) + " entries, " +
                                         (changed.empty() ? std::string("unchanged")
                                                          : std::to_string(changed.size()) + " changed"));
                    for (const auto& [key, value] : changed)
                        if (key != "CORE_CONFIG_DIFF") timeline.Add(clock.time, "remote", key + " = " + value);
                    showProjectId();
                };
        };
        ScopedSubscription coreFailed = registry::Core::InitializationFailed() +=
            [&] { timeline.Add(clock.time, "core", "initialization FAILED"); };
        // Levels of the player profile's length; the ads between them.
        std::mt19937 levelRandom(opt.seed * 7919u + 3);
        tussle_sim::SceneHooks hooks;
        hooks.roundSeconds = [&](int) {
            std::uniform_real_distribution<double> jitter(-opt.player.levelJitter, opt.player.levelJitter);
            orbisGame.LevelStarted();
            return opt.player.levelSeconds * (1 + jitter(levelRandom));
        };
        hooks.roundEnded = [&](int round, bool) {
            orbisGame.LevelWon();
            ads.OnLevelEnded(round);
        };
        hooks.busy = [&] { return ads.Busy() || orbisGame.Busy(); };
        hooks.swiped = [&] { ++stats.swipes; };
        engine.RegisterRunOnLoad(RunOnLoadPhase::AfterSceneLoad, "demo scene",
                                 [&] {
                                     tussle_sim::BuildDemoScene(engine, timeline, hooks);
                                     orbisGame.BuildStateMachine();
                                 });

        const auto wallStart = std::chrono::steady_clock::now();
        profile.Mark("engine start (run-on-load hooks)");
        engine.Start();
        profile.Mark("engine started");
        timeline.Add(0, "engine", "started: " + engine.App().identifier + " " + engine.App().version +
                                      ", data in " + opt.dataDir.string());
        timeline.Add(0, "backend", (embedded ? "embedded at " : "external at ") + backendUrl + " (" +
                                       opt.backendProfile.Describe() + ")");

        const float dt = 1.f / static_cast<float>(opt.fps);
        const long frames = std::lround(opt.seconds * opt.fps);
        tussle_sim::Progress progress(opt.seconds, opt.progress);
        tussle_sim::RssProbe rss(opt.rssEvery);
        int stalledFrames = 0;
        for (long f = 0; f < frames; ++f) {
            // Simulated time runs far ahead of the wall clock: the Android
            // side's work (a remote-config fetch over HTTP) finishes within
            // the frame, as a frame of a device would give it time to.
            android.WaitForBackgroundThread();
            // A loopback exchange in flight holds the clock (in real time,
            // bounded), so its answer reaches the same frame in every run.
            const bool stalled = !platform::http::CurlHttpClient::WaitForNoTransfers(std::chrono::seconds(5));
            // A finished download may still be on its way to the main thread
            // (moved into place on a worker): the frame waits for it too.
            for (int waited = 0; !stalled && ads.ActiveDownloads() > 0 && main_thread::Queue().IsEmpty() &&
                                 platform::http::CurlHttpClient::TransfersInProcess() == 0 && waited < 8000;
                 ++waited)
                std::this_thread::sleep_for(std::chrono::microseconds(250));
            if (stalled) ++stalledFrames;
            if (profile.Enabled() && !profile.Complete()) MarkStartup(profile, orbisGame);
            for (auto& note : publisher.TakeNotes()) timeline.Add(clock.time, "backend", std::move(note));
            tussle_sim::ScriptInput(engine, clock.realtimeSinceStartup, dt);
            consentPlayer.Update(clock.realtimeSinceStartup);
            ads.Update();
            orbisGame.Update();
            engine.Step(dt);
            // Downloads run on real threads: simulated time waits for them
            // (bounded) until they post something for the next frame.
            for (int waited = 0; assetsDemo.Pending() && main_thread::Queue().IsEmpty() && waited < 15000; ++waited)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            progress.Update(clock.realtimeSinceStartup);
            rss.Update(clock.realtimeSinceStartup);
            // The simulated runtime logs every Java call for tests and the
            // console keeps every line; nothing here reads them again, and a
            // session of hours would keep them all.
            if (f % (60L * opt.fps) == 0) {
                android.ClearCallLog();
                engine.GetConsole().Clear();
            }
        }
        progress.Finish();
        profile.Mark("end: last frame played", true);
        rss.Finish(clock.realtimeSinceStartup);
        // Sends started on the last frame reach the backend before the teardown (bounded).
        platform::http::CurlHttpClient::WaitForNoTransfers(std::chrono::seconds(5));
        ads.Finish();
        orbisGame.Finish();
        engine.Quit();
        coreUp = registry::Core::IsInitialized();
        std::string remoteSummary = "not available";
        if (auto remoteConfig = registry::Core::GetService<remote::IFirebaseRemoteConfigService>())
            remoteSummary = remoteConfig->IsRemoteConfigLoaded()
                                ? std::to_string(remoteConfig->RemoteConfig().size()) + " entries"
                                : std::string("not loaded");
        remoteLoaded.Reset();
        // In-flight sends at the end are pending: counted before the teardown cancels them.
        const std::size_t inFlightAtEnd = platform::http::CurlHttpClient::TransfersInProcess();
        profile.Mark("end: last sends waited for, ads finished", true);
        if (coreUp) registry::Core::ShutDown([&] { timeline.Add(clock.time, "core", "shut down"); });
        profile.Mark("end: registry shut down", true);
        engine.Prefs().Save();
        // Answers that arrived after the last frame are delivered, so the
        // routines waiting for them end and release their HTTP clients.
        for (int i = 0; i < 10 && !main_thread::Queue().IsEmpty(); ++i) main_thread::Queue().Dispatch();
        // Closes the download connections before the backend stops.
        assets::CoreWebClient::SetDefaultHttpClient(nullptr);
        facade::AdImpressionTracker::UseHttpClient(nullptr);
        wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();

        // The summary: only what the seed decides.
        {
            std::lock_guard lock(stats.m);
            using tussle_sim::Json;
            Json records = Json::array();
            std::vector<double> interstitialShown;
            int shownHouse = 0, shownMediation = 0, clicks = 0;
            for (const auto& r : stats.ads) {
                records.push_back(Json::array({Round3(r.time), r.kind, r.source, r.event}));
                if (r.event == "shown") {
                    (r.source == "house" ? shownHouse : shownMediation)++;
                    if (r.kind == "interstitial") interstitialShown.push_back(r.time);
                }
                if (r.event == "clicked") ++clicks;
            }
            Json intervals = Json::array();
            for (std::size_t i = 1; i < interstitialShown.size(); ++i)
                intervals.push_back(Round3(interstitialShown[i] - interstitialShown[i - 1]));
            const auto counts = publisher.Counts();
            summary["kind"] = "session";
            summary["seed"] = opt.seed;
            if (opt.playerIndex >= 0) summary["player"] = opt.playerIndex;
            summary["simulatedSeconds"] = Round3(clock.realtimeSinceStartup);
            summary["frames"] = clock.frameCount;
            summary["backend"] = embedded ? "embedded" : backendUrl;
            summary["backendProfile"] = opt.backendProfile.Describe();
            summary["ads"] = tussle_sim::AdTable(records);
            summary["split"] = {{"house", shownHouse}, {"mediation", shownMediation}};
            summary["interstitialIntervals"] = intervals;
            // Every impression of a house ad reaches the backend once: as a
            // tracking GET or as a Fenn display event.
            const int reached = counts.events + counts.impressionHits;
            // Mediation impressions report to the collection server (/send-data/...).
            summary["impressions"] = {{"shown", shownHouse},
                                      {"posted", embedded ? counts.events : -1},
                                      {"trackingHits", embedded ? counts.impressionHits : -1},
                                      {"pending", embedded ? std::max(0, shownHouse - reached) : -1},
                                      {"failedSends", stats.impressionEventsFailed},
                                      {"mediationShown", shownMediation},
                                      {"mediationPosted", embedded ? counts.collectionPosts : -1}};
            summary["fenn"] = {{"queueAttempts", stats.queueAttempts},
                               {"queueRetries", std::max(0, stats.queueAttempts - 1)},
                               {"queueAnswered", stats.queueAnswers > 0 ? 1 : 0},
                               {"events", embedded ? counts.events : -1},
                               {"eventsByPlacement", counts.eventsByPlacement}};
            summary["collection"] = {{"posted", counts.collectionPosts}, {"refused", counts.collectionRefused}};
            summary["downloads"] = {{"done", stats.downloadsDone}, {"failed", stats.downloadsFailed}};
            summary["banner"] = {{"turns", {{"house", stats.bannerTurnsHouse}, {"mediation", stats.bannerTurnsMediation}}},
                                 {"mediation",
                                  {{"loads", stats.bannerLoads},
                                   {"loaded", stats.bannerLoaded},
                                   {"failed", stats.bannerLoadFailed},
                                   {"refreshes", stats.bannerRefreshes},
                                   {"displayed", stats.bannerDisplayed}}}};
            summary["clicks"] = clicks;
            summary["storeLinks"] = stats.storeLinksOpened;
            summary["levels"] = stats.levels;
            summary["swipes"] = stats.swipes;
            summary["revenueMilestones"] = stats.revenueMilestones;
            {
                // The tracker's lifetime total as the device keeps it.
                double lifetime = stats.lifetimeRevenue;
                if (engine.Prefs().HasKey(facade::AdImpressionTracker::kLifetimeRevenueKey))
                    lifetime = std::strtod(engine.Prefs().GetString(facade::AdImpressionTracker::kLifetimeRevenueKey).c_str(), nullptr);
                auto usd = [](double v) { return std::round(v * 1e6) / 1e6; };
                summary["revenue"] = {{"session", usd(stats.sessionRevenue)},
                                      {"lifetime", usd(lifetime)},
                                      {"paidImpressions", stats.paidImpressions}};
            }
            summary["remote"] = {{"loaded", remoteTableLoaded}, {"values", stats.remoteValues}};
            summary["analytics"] = EventCounts(eventsLog);
            summary["privacy"] = consentPlayer.Summary();
            summary["revenueOverTime"] = Json::array();
            for (const auto& [t, usd] : stats.revenueEvents) summary["revenueOverTime"].push_back({Round3(t), usd});
            Json pendingWork = Json::array();
            if (stats.queueAttempts > 1)
                pendingWork.push_back("Fenn queue: " + std::to_string(stats.queueAttempts) + " attempts (" +
                                      std::to_string(stats.queueAttempts - 1) + " retried)" +
                                      (stats.queueAnswers ? "" : ", no ads from the queue"));
            if (stats.impressionEventsFailed)
                pendingWork.push_back(std::to_string(stats.impressionEventsFailed) + " impression send(s) failed");
            if (counts.collectionRefused)
                pendingWork.push_back(std::to_string(counts.collectionRefused) + " impression record(s) refused by the collection server");
            if (!remoteTableLoaded)
                pendingWork.push_back("remote table not loaded: the game ran on the shipped defaults");
            if (inFlightAtEnd) pendingWork.push_back(std::to_string(inFlightAtEnd) + " HTTP transfer(s) in flight at the end");
            summary["pendingWork"] = pendingWork;
            summary["adEvents"] = records;
            if (!firstError.empty()) summary["firstError"] = firstError;
            else if (!coreUp) summary["firstError"] = "the registry did not initialize";
            if (rss.Enabled()) summary["rss"] = rss.Samples();
        }

        if (opt.printTimeline) {
            std::printf("Timeline\n");
            timeline.Print(stdout);
        }
        std::printf("\nSummary\n");
        std::printf("  frames            %lld at %d fps\n", static_cast<long long>(clock.frameCount), opt.fps);
        std::printf("  simulated time    %.3f s\n", clock.realtimeSinceStartup);
        std::printf("  wall time         %.3f s (%.0fx real time)\n", wall,
                    wall > 0 ? clock.realtimeSinceStartup / wall : 0.0);
        std::printf("  objects           %zu\n", engine.ObjectCount());
        std::printf("  console           %zu lines: %d warnings, %d errors, %d exceptions%s\n",
                    consoleLines.load(), warnings, errors, exceptions,
                    expectedErrors ? (" (and " + std::to_string(expectedErrors) + " expected error(s) of the drill)").c_str()
                                   : "");
        std::printf("  urls opened       %zu\n", engine.OpenedUrls().size());
        std::printf("  backend           %s (%s), logo served %d time(s)\n", backendUrl.c_str(),
                    opt.backendProfile.Describe().c_str(), backend.Served("/assets/logo.png"));
        std::printf("  registry          %s\n", coreUp ? "initialized" : "NOT initialized");
        std::printf("  remote config     %s from %s (%s)\n", remoteSummary.c_str(),
                    platform::android_sim::SimulatedFirebaseSettings().source.c_str(), opt.remoteMode.c_str());
        std::printf("  analytics         %s\n", SummarizeEvents(eventsLog).c_str());
        tussle_sim::PrintSessionSummary(stdout, summary);
        if (rss.Enabled()) {
            const auto samples = rss.Samples();
            if (!samples.empty())
                std::printf("  resident memory   %ld kB at %.0f s, %ld kB at the end (%zu samples)\n",
                            samples.front()[1].get<long>(), samples.front()[0].get<double>(),
                            samples.back()[1].get<long>(), samples.size());
        }
        if (stalledFrames) std::printf("  clock held        %d frame(s) waited 5 s for a transfer and went on\n", stalledFrames);
        profile.Mark("end: summary printed", true);
        // The scene goes while the Android side is still there: the banner
        // strip destroys its house banner's web view.
        for (auto* root : engine.RootObjects()) engine.DestroyImmediate(root);
        profile.UseClock(nullptr);
    }
    profile.Mark("end: engine and Android side gone", true);
    backend.Stop();
    profile.Mark("end: embedded backend stopped", true);
    if (tempData) {
        std::error_code ec;
        fs::remove_all(opt.dataDir, ec);
    }
    std::string error;
    if (!opt.jsonFile.empty() && !tussle_sim::WriteText(opt.jsonFile, summary.dump(1) + "\n", error)) {
        std::fprintf(stderr, "tussle-sim: %s\n", error.c_str());
        return 1;
    }
    if (!opt.reportFile.empty() && !tussle_sim::WriteText(opt.reportFile, tussle_sim::SessionReport(summary), error)) {
        std::fprintf(stderr, "tussle-sim: %s\n", error.c_str());
        return 1;
    }
    if (exceptions > 0 || errors > 0 || !coreUp) {
        std::printf("result: FAILED (%d exceptions, %d errors%s)\n", exceptions, errors,
                    coreUp ? "" : ", registry not initialized");
        return 1;
    }
    if (profile.Enabled()) {
        profile.Mark("end: data directory removed, outputs written", true);
        profile.Print(stdout, coldDataDir);
    }
    std::printf("result: OK\n");
    return 0;
}

int main(int argc, char** argv) {
    tussle_sim::StartupProfile::SetProcessStart(tussle_sim::StartupProfile::WallClock::now());
    if (argc >= 2 && std::string(argv[1]) == "merge") return tussle_sim::RunMerge(argc - 1, argv + 1);
    const auto childSession = [](int childArgc, char** childArgv) {
        tussle_sim::Options child;
        child.resources = VELMORA_DEMO_DIR;
        if (int rc = tussle_sim::ParseOptions(childArgc, childArgv, child); rc >= 0) return rc;
        return RunSession(child);
    };
    if (argc >= 2 && std::string(argv[1]) == "compare")
        return tussle_sim::RunCompare(argc - 1, argv + 1, argv[0], childSession);
    tussle_sim::Options opt;
    opt.resources = VELMORA_DEMO_DIR;
    if (int rc = tussle_sim::ParseOptions(argc, argv, opt); rc >= 0) return rc;
    if (opt.players > 0) return tussle_sim::RunPopulation(opt, argv[0], childSession);
    return RunSession(opt);
}
