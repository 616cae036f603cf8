/*
 * Drives the simulated game through its states and records which ads it showed, where they came
 * from and how they ended. LevelStarted and LevelEnded send events to the state machine, whose ad
 * states run the facade's show actions; the facade's events then come back to the handlers set up
 * in RecordOrbisEvents. Revenue and banner loads are taken from the simulated SDK, partly by
 * subscription and partly by polling in Update. InstallVendorSdks has to run before the polling
 * has anything to see, and BuildStateMachine before events have any effect. Finish undoes the
 * subscriptions, whose handlers hold a pointer to this object.
 */
#include "orbis_game.h"

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <utility>

#include <nlohmann/json.hpp>

#include <velmora/facade/ad_impression_tracker.h>
#include <velmora/facade/fenn_video_controller.h>
#include <velmora/facade/orbis.h>
#include <velmora/facade/orbis_actions.h>
#include <velmora/facade/vendor_sdks.h>
#include <velmora/platform/engine/texture.h>
#include <velmora/platform/vendor/simulated_ad_mediation_sdk.h>
#include <velmora/platform/vendor/state_machine.h>
#include "session.h"

namespace tussle_sim {

using namespace velmora;
using facade::Orbis;
using platform::vendor::StateMachine;

OrbisGame::OrbisGame(platform::engine::Engine& engine, Timeline& timeline, SessionStats& stats,
                     std::string impressionServer, const PlayerProfile& player, std::uint32_t seed)
    : engine_(engine),
      timeline_(timeline),
      stats_(stats),
      impressionServer_(std::move(impressionServer)),
      rules_(player, seed) {}

// Finish may already have run; a second pass reads on from the stored log offset and finds the
// subscriptions gone. It writes to the stats and the timeline, so both must outlive this object.
OrbisGame::~OrbisGame() { Finish(); }

double OrbisGame::Now() const { return engine_.Time().realTimeSinceStartUp; }

namespace {

// Four decimals keep the small value of a single impression visible: 0.01234 becomes "0.0123".
std::string Usd(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.4f", v);
    return buf;
}

}  // namespace

void OrbisGame::InstallVendorSdks(const PlayerProfile& profile, std::uint32_t seed) {
    // Main-thread callbacks on the engine's clock: the same frame in every run.
    // Impression ids unique across the runs on one data directory, as a
    // network's are (the collection server tells records apart by them).
    platform::vendor::SimulatedAdMediationSettings settings;
    settings.impressionIdPrefix = "sim-impression-" + std::to_string(::getpid()) + "-";
    // Unsigned arithmetic, so a large seed wraps around instead of overflowing. Seed 1 gives
    // 40514, and the same seed gives the same value in each run.
    settings.seed = seed * 40503u + 11;
    // Rewarded is keyed "rewarded_video" here, not "rewarded", the kind used in the session's
    // records.
    settings.ecpm = {{"interstitial", profile.ecpmInterstitial},
                     {"rewarded_video", profile.ecpmRewarded},
                     {"banner", profile.ecpmBanner}};
    settings.ecpmSpread = profile.ecpmSpread;
    // The player closes mediation videos early as often as house ones.
    settings.skipRate = profile.skipRate;
    // Banners earn per impression and the network refreshes a displayed one.
    settings.bannerImpressions = true;
    settings.bannerRefreshSeconds = 30;
    // The concrete type is kept in sdk_ because the polling needs its call list and refresh count;
    // the facade is handed the same object through the interface.
    sdk_ = std::make_shared<platform::vendor::SimulatedAdMediationSdk>(settings);
    facade::VendorSdks::Install(std::shared_ptr<platform::vendor::IAdMediationSdk>(sdk_));
    subscriptions_.push_back(sdk_->ImpressionDataReady.Subscribe([this](const platform::vendor::ImpressionData& d) {
        // An impression without a revenue value counts as 0 USD but still as a paid impression.
        const double revenue = d.revenue.value_or(0);
        // A mediation banner is shown once per fill (the network's impression).
        if (d.adUnit == "banner") stats_.Add(Now(), "banner", "mediation", "shown");
        {
            // The total, the impression count and the revenue entry change under one lock, so a
            // reader holding it sees them agree. AddRevenueLocked is the call made with the lock
            // held; stats_.Add is made without it.
            std::lock_guard lock(stats_.m);
            stats_.sessionRevenue += revenue;
            ++stats_.paidImpressions;
            stats_.AddRevenueLocked(Now(), revenue);
        }
        timeline_.Add(Now(), "revenue", d.adUnit + " impression (mediation): " + Usd(revenue) + " USD");
    }));
    subscriptions_.push_back(sdk_->BannerLoaded.Subscribe([this] {
        {
            std::lock_guard lock(stats_.m);
            ++stats_.bannerLoaded;
        }
        timeline_.Add(Now(), "banner", "mediation banner loaded");
    }));
    subscriptions_.push_back(sdk_->BannerLoadFailed.Subscribe([this](const std::string& error) {
        {
            std::lock_guard lock(stats_.m);
            ++stats_.bannerLoadFailed;
        }
        // Answers a "requested" record that WatchMediationBanner adds for a load or a refresh.
        stats_.Add(Now(), "banner", "mediation", "nofill");
        timeline_.Add(Now(), "banner", "mediation banner load failed: " + error);
    }));
    // Only stores the total and raises a flag. The log is read in the next Update, once for
    // however many changes came in between.
    subscriptions_.push_back(facade::AdImpressionTracker::LifetimeRevenueUpdated().Subscribe([this](double lifetime) {
        {
            std::lock_guard lock(stats_.m);
            stats_.lifetimeRevenue = lifetime;
        }
        revenueChanged_ = true;
    }));
}

void OrbisGame::WatchEventsLog(const std::filesystem::path& log) {
    eventsLog_ = log;
    std::error_code ec;
    const auto size = std::filesystem::file_size(log, ec);
    // With a log of 1200 bytes, reading starts at byte 1200. If the size can't be read, for
    // instance because the file does not exist yet, it starts at 0 and a log created later is read
    // whole.
    eventsLogRead_ = ec ? 0 : size;  // earlier sessions' events are not this one's
}

void OrbisGame::Update() {
    WatchMediationBanner();
    // The log is opened only after a revenue change, not every frame. A milestone line that was
    // incomplete at that moment waits for the next change or for Finish.
    if (!revenueChanged_) return;
    revenueChanged_ = false;
    ReadMilestones();
}

// The simulated network's side of the mediation banner: the game's loads,
// the network's refreshes, whether it is displayed.
void OrbisGame::WatchMediationBanner() {
    if (!sdk_) return;
    const auto& calls = sdk_->Calls();
    const std::size_t dropped = sdk_->CallsDropped();  // the stand-in keeps its latest calls only
    // sdkCallsSeen_ counts from the SDK's first call, while calls holds only the latest ones, so
    // an index is the count minus dropped. With 42 seen, 40 dropped and 5 kept, the loop reads
    // calls[2] to calls[4] and ends at 45. Raising the count to dropped first keeps the unsigned
    // subtraction from wrapping; entries dropped before they were seen are passed over.
    if (sdkCallsSeen_ < dropped) sdkCallsSeen_ = dropped;
    for (; sdkCallsSeen_ - dropped < calls.size(); ++sdkCallsSeen_) {
        if (calls[sdkCallsSeen_ - dropped] != "LoadBanner()")
            continue;  // the game's loads; the network's refreshes below
        {
            std::lock_guard lock(stats_.m);
            ++stats_.bannerLoads;
        }
        stats_.Add(Now(), "banner", "mediation", "requested");
        timeline_.Add(Now(), "banner", "mediation banner load");
    }
    if (sdk_->BannerRefreshCount() != bannerRefreshesSeen_) {
        // Remembering the count keeps one refresh from being recorded again on each later frame.
        bannerRefreshesSeen_ = sdk_->BannerRefreshCount();
        {
            std::lock_guard lock(stats_.m);
            ++stats_.bannerRefreshes;
        }
        stats_.Add(Now(), "banner", "mediation", "requested");
        timeline_.Add(Now(), "banner", "mediation banner refresh (network)");
    }
    // Acts only on a change. Both directions go to the timeline, but only coming on screen is
    // counted.
    if (sdk_->IsBannerDisplayed() != mediationBannerDisplayed_) {
        mediationBannerDisplayed_ = sdk_->IsBannerDisplayed();
        if (mediationBannerDisplayed_) {
            std::lock_guard lock(stats_.m);
            ++stats_.bannerDisplayed;
        }
        timeline_.Add(Now(), "ads",
                      std::string("banner ") + (mediationBannerDisplayed_ ? "displayed" : "hidden") + " (mediation)");
    }
}

// The once-only milestones the impression tracker logged as analytics events
// since the last look ("ad_revenue_over_0_1", ...).
void OrbisGame::ReadMilestones() {
    if (eventsLog_.empty()) return;
    std::ifstream in(eventsLog_, std::ios::binary);
    if (!in) return;
    // Resumes after the last complete line, so a milestone is not reported twice.
    in.seekg(static_cast<std::streamoff>(eventsLogRead_));
    std::string line;
    while (std::getline(in, line)) {
        // getline sets eof when it runs out before a newline. The offset has not moved yet, so the
        // whole line is read again later.
        if (in.eof()) break;  // a line still being written is read next time
        // The 1 stands for the newline that getline removes: from 1200, a line of 80 characters
        // moves the offset to 1281. Binary mode keeps these lengths equal to file positions.
        eventsLogRead_ += line.size() + 1;
        // A cheap text search spares parsing the other events. It can match anywhere in the line,
        // which is why the name itself is checked again below.
        if (line.find("ad_revenue_over_") == std::string::npos) continue;
        // With exceptions turned off, malformed JSON yields a discarded value and the line is
        // skipped. contains is false for anything but an object, so a bare number or array is
        // skipped too.
        const auto event = nlohmann::json::parse(line, nullptr, false);
        if (event.is_discarded() || !event.contains("name") || !event["name"].is_string()) continue;
        const std::string name = event["name"];
        // rfind limited to position 0 is a starts-with test.
        if (name.rfind("ad_revenue_over_", 0) != 0) continue;
        double lifetime = 0;
        {
            std::lock_guard lock(stats_.m);
            stats_.revenueMilestones.push_back(name);
            // This is the latest total, not the one at the moment the milestone was logged, so it
            // can lie above the milestone.
            lifetime = stats_.lifetimeRevenue;
        }
        timeline_.Add(Now(), "revenue", "milestone " + name + " (lifetime " + Usd(lifetime) + " USD)");
    }
}

void OrbisGame::BuildStateMachine() {
    auto* object = engine_.CreateSceneObject("Game");
    fsm_ = object->AddComponent<StateMachine>();
    auto& init = fsm_->AddState("Init");
    init.AddAction<facade::OrbisInitialize>();
    init.AddTransition(StateMachine::kFinishedEvent, "Menu");
    fsm_->AddState("Menu").AddTransition("play", "Level");
    fsm_->AddState("Level").AddTransition("win", "Win");
    auto& win = fsm_->AddState("Win");
    // These names must match the strings sent by LevelEnded and LevelStarted.
    win.AddTransition("interstitial", "Interstitial");
    win.AddTransition("rewarded", "RewardedOffer");
    win.AddTransition("menu", "Menu");
    auto& interstitial = fsm_->AddState("Interstitial");
    auto& showInterstitial = interstitial.AddAction<facade::OrbisShowInterstitial>();
    // The action's event names must match the transitions below. Both outcomes lead to Menu, so an
    // ad that fails does not keep the game in this state.
    showInterstitial.successEvent = "closed";
    showInterstitial.failedEvent = "failed";
    interstitial.AddTransition("closed", "Menu");
    interstitial.AddTransition("failed", "Menu");
    auto& rewarded = fsm_->AddState("RewardedOffer");
    auto& showAd = rewarded.AddAction<facade::OrbisShowAd>();
    showAd.successEvent = "won";
    showAd.skippedEvent = "skipped";
    showAd.failedEvent = "failed";
    for (const char* e : {"won", "skipped", "failed"}) rewarded.AddTransition(e, "Menu");
    subscriptions_.push_back(fsm_->StateEntered.Subscribe([this](const std::string& state) { OnStateEntered(state); }));

    // The menu's house-video view: a 64x64 texture on an object of the scene.
    auto* squareHost = engine_.CreateSceneObject("Menu Square");
    squareTexture_ = std::make_unique<platform::engine::RenderTexture>(64, 64);
    auto* view = squareHost->AddComponent<facade::FennVideoController>();
    // The view receives a plain pointer; squareTexture_ keeps ownership, so the texture has to
    // stay until the view no longer uses it.
    view->SetRenderTexture(squareTexture_.get());
    view->SetHost(squareHost);

    RecordOrbisEvents();
}

void OrbisGame::OnStateEntered(const std::string& state) {
    timeline_.Add(Now(), "game", "state " + state);
    // A full-screen state left without its ad on screen: the facade had none.
    if (!adState_.empty() && state != adState_) {
        // Entering Interstitial stores that name. If Menu follows with no display event in
        // between, unfilled["interstitial"] grows by one and the timeline gets "interstitial: none
        // shown".
        if (!adDisplayed_) {
            const std::string kind = adState_ == "Interstitial" ? "interstitial" : "rewarded";
            {
                std::lock_guard lock(stats_.m);
                ++stats_.unfilled[kind];
            }
            timeline_.Add(Now(), "ads", kind + ": none shown");
        }
        adState_.clear();
    }
    if (SceneRules::HoldsNextLevel(state)) {
        adState_ = state;
        // Cleared for the new ad, so this handler has to run before that ad's display event. In
        // the other order a shown ad would be counted as unfilled.
        adDisplayed_ = false;
    }
    if (SceneRules::ShowsBanner(state)) Orbis::ShowBanner();
}

// The facade's static ad events. A house ad's impression reaches the
// observer just before the facade's display event, which makes that
// display, and what follows it, the house ad's.
void OrbisGame::RecordOrbisEvents() {
    // Member pointers let one lambda serve both ad kinds. exchange reads the house flag and lowers
    // it in one step: a raised flag gives "house", and the next display is "mediation" unless the
    // observer raises it again. The source is stored for the outcome events that follow.
    auto displayed = [this](const char* kind, bool SessionStats::*houseFlag, std::string SessionStats::*source) {
        std::string from;
        {
            std::lock_guard lock(stats_.m);
            from = std::exchange(stats_.*houseFlag, false) ? "house" : "mediation";
            stats_.*source = from;
        }
        adDisplayed_ = true;
        // The request is recorded along with the display, since only now is the source known. An
        // ad state that showed nothing goes to stats_.unfilled instead.
        stats_.Add(Now(), kind, from, "requested");
        stats_.Add(Now(), kind, from, "shown");
        timeline_.Add(Now(), "ads", std::string(kind) + " shown (" + from + ")");
    };
    auto outcome = [this](const char* kind, std::string SessionStats::*source, const char* event, std::string text) {
        std::string from;
        {
            std::lock_guard lock(stats_.m);
            from = stats_.*source;
        }
        stats_.Add(Now(), kind, from, event);
        timeline_.Add(Now(), "ads", std::string(kind) + " " + text + " (" + from + ")");
    };
    // The handlers copy the lambdas, because the local ones are gone when this method returns.
    subscriptions_.push_back(Orbis::InterstitialDisplayEvent.Subscribe([displayed] {
        displayed("interstitial", &SessionStats::houseInterstitialOnScreen, &SessionStats::interstitialSource);
    }));
    subscriptions_.push_back(Orbis::InterstitialCloseEvent.Subscribe(
        [outcome] { outcome("interstitial", &SessionStats::interstitialSource, "closed", "closed"); }));
    subscriptions_.push_back(Orbis::InterstitialFailEvent.Subscribe([this, outcome] {
        // A failure before any display has no source of its own and would be put down to the
        // previous ad. OnStateEntered counts that case as unfilled.
        if (adDisplayed_) outcome("interstitial", &SessionStats::interstitialSource, "failed", "failed to show");
    }));
    subscriptions_.push_back(Orbis::VideoDisplayEvent.Subscribe(
        [displayed] { displayed("rewarded", &SessionStats::houseRewardedOnScreen, &SessionStats::rewardedSource); }));
    subscriptions_.push_back(Orbis::VideoSuccessEvent.Subscribe(
        [outcome] { outcome("rewarded", &SessionStats::rewardedSource, "rewarded", "closed: reward granted"); }));
    subscriptions_.push_back(Orbis::VideoCancelEvent.Subscribe(
        [outcome] { outcome("rewarded", &SessionStats::rewardedSource, "skipped", "closed: skipped"); }));
    subscriptions_.push_back(Orbis::VideoFailEvent.Subscribe([this, outcome] {
        if (adDisplayed_) outcome("rewarded", &SessionStats::rewardedSource, "failed", "failed to show");
    }));
    // House clicks come through the observer; these are the mediation ones.
    subscriptions_.push_back(Orbis::InterstitialClickEvent.Subscribe([this, outcome] {
        if (stats_.interstitialSource == "mediation")
            outcome("interstitial", &SessionStats::interstitialSource, "clicked", "clicked");
    }));
    subscriptions_.push_back(Orbis::VideoClickEvent.Subscribe([this, outcome] {
        if (stats_.rewardedSource == "mediation")
            outcome("rewarded", &SessionStats::rewardedSource, "clicked", "clicked");
    }));
    // The strip's banner is on screen: the observer told a house banner apart.
    subscriptions_.push_back(Orbis::BannerDisplayEvent.Subscribe([this] {
        bool house = false;
        {
            std::lock_guard lock(stats_.m);
            // The flag is lowered even though a house banner writes nothing here; left up, it
            // would hide the next mediation banner from the timeline.
            house = std::exchange(stats_.houseBannerOnScreen, false);
        }
        if (!house) timeline_.Add(Now(), "ads", "banner shown (mediation)");
    }));
}

void OrbisGame::Send(const std::string& event) {
    // Events sent before BuildStateMachine or after Finish are dropped.
    if (fsm_) fsm_->SendEvent(event);
}

std::string OrbisGame::State() const { return fsm_ ? fsm_->ActiveStateName() : std::string(); }

void OrbisGame::LevelStarted() {
    if (State() == "Win") Send("menu");
    // The state is read afresh, so a game that the first event took from Win to Menu can go on to
    // Level in the same call.
    if (State() == "Menu") Send("play");
}

void OrbisGame::LevelEnded(int level) {
    {
        std::lock_guard lock(stats_.m);
        // Stored before the state check, so the count also advances for levels that end while the
        // machine is not in Level.
        stats_.levels = level;
    }
    if (State() != "Level") return;  // still starting up
    Send("win");
    bool accepted = false;
    // The player is asked only when an offer is made. A declined offer leaves accepted false, just
    // like no offer, and the same Choose call then picks the next state.
    if (rules_.OffersExtraLife(level)) {
        accepted = rules_.PlayerAccepts();
        timeline_.Add(Now(), "game",
                      "rewarded offer after level " + std::to_string(level) + (accepted ? ": accepted" : ": declined"));
    }
    Send(SceneRules::Choose(accepted) == AfterLevel::RewardedOffer ? "rewarded" : "interstitial");
}

bool OrbisGame::Busy() const { return SceneRules::HoldsNextLevel(State()); }

bool OrbisGame::MediationLoadStarted() const {
    return sdk_ && (sdk_->IsInitialized() || sdk_->HasCall("LoadInterstitial()") || sdk_->HasCall("LoadBanner()"));
}

void OrbisGame::Finish() {
    // Read first, to pick up milestones logged since the last Update. Then the handlers go, and
    // fsm_ is cleared, after which Send does nothing and State returns an empty name.
    ReadMilestones();
    subscriptions_.clear();
    fsm_ = nullptr;
}

}  // namespace tussle_sim
