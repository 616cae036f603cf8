#include "orbis_game.h"

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <utility>

#include <nlohmann/json.hpp>

#include "crosspromo/ad.h"
#include "facade/ad_impression_tracker.h"
#include "facade/banner_mechanism.h"
#include "facade/orbis.h"
#include "facade/orbis_actions.h"
#include "facade/vendor_sdks.h"
#include "platform/vendor/simulated_ad_mediation_sdk.h"
#include "platform/vendor/state_machine.h"
#include "session.h"

namespace tussle_sim {

using namespace velmora;
using facade::Orbis;
using platform::vendor::StateMachine;

OrbisGame::OrbisGame(platform::engine::Engine& engine, Timeline& timeline, SessionStats& stats,
                     std::string impressionServer)
    : engine_(engine), timeline_(timeline), stats_(stats), impressionServer_(std::move(impressionServer)) {}

OrbisGame::~OrbisGame() { Finish(); }

double OrbisGame::Now() const { return engine_.Time().realtimeSinceStartup; }

namespace {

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
    settings.seed = seed * 40503u + 11;
    settings.ecpm = {{"interstitial", profile.ecpmInterstitial},
                     {"rewarded_video", profile.ecpmRewarded},
                     {"banner", profile.ecpmBanner}};
    settings.ecpmSpread = profile.ecpmSpread;
    // The player closes mediation videos early as often as house ones.
    settings.skipRate = profile.skipRate;
    // Banners earn per impression and the network refreshes a displayed one.
    settings.bannerImpressions = true;
    settings.bannerRefreshSeconds = 30;
    sdk_ = std::make_shared<platform::vendor::SimulatedAdMediationSdk>(settings);
    facade::VendorSdks::Install(std::shared_ptr<platform::vendor::IAdMediationSdk>(sdk_));
    subscriptions_.push_back(sdk_->ImpressionDataReady.Subscribe([this](const platform::vendor::ImpressionData& d) {
        const double revenue = d.revenue.value_or(0);
        // A mediation banner is shown once per fill (the network's impression).
        if (d.adUnit == "banner") stats_.Add(Now(), "banner", "mediation", "shown");
        {
            std::lock_guard lock(stats_.m);
            stats_.sessionRevenue += revenue;
            ++stats_.paidImpressions;
            stats_.revenueEvents.emplace_back(Now(), revenue);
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
        stats_.Add(Now(), "banner", "mediation", "nofill");
        timeline_.Add(Now(), "banner", "mediation banner load failed: " + error);
    }));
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
    eventsLogRead_ = ec ? 0 : size;  // earlier sessions' events are not this one's
}

void OrbisGame::Update() {
    WatchBanner();
    if (!revenueChanged_) return;
    revenueChanged_ = false;
    ReadMilestones();
}

void OrbisGame::ShowBanner() {
    if (!facade::BannerMechanism::BannerOnScreen()) Orbis::ShowBanner();
}

void OrbisGame::HideBanner() {
    if (!facade::BannerMechanism::Instance()) return;
    if (facade::BannerMechanism::BannerOnScreen()) timeline_.Add(Now(), "banner", "strip hidden for a full-screen ad");
    Orbis::HideBanner();
    bannerWasOnScreen_ = false;
}

// The banner mechanism's turns (a house banner every few, the refresh timer
// starting the next) and the simulated network's side of the mediation banner.
void OrbisGame::WatchBanner() {
    if (auto* banner = facade::BannerMechanism::Instance(); banner && banner->Count() != bannerTurns_) {
        bannerTurns_ = banner->Count();
        const bool house = banner->FennOnScreen();
        {
            std::lock_guard lock(stats_.m);
            ++(house ? stats_.bannerTurnsHouse : stats_.bannerTurnsMediation);
        }
        // A house banner is asked for when the turn has none kept from an earlier turn.
        const bool kept = house && banner->HouseBanner() && banner->HouseBanner() == countedHouseBanner_.lock();
        if (house && !kept) {
            stats_.Add(Now(), "banner", "house", "requested");
            if (!banner->HasHouseBanner()) stats_.Add(Now(), "banner", "house", "nofill");
        }
        timeline_.Add(Now(), "banner",
                      "turn " + std::to_string(bannerTurns_) + ": " +
                          (house ? (banner->HasHouseBanner() ? "house banner" : "house banner, none ready")
                                 : "mediation banner") +
                          // A turn that follows one still on screen comes from the refresh timer.
                          (bannerWasOnScreen_ ? " (refresh after " + std::to_string(static_cast<int>(banner->RefreshTimer())) + " s)"
                                              : std::string()));
    }
    // The facade hides the strip itself for its own full-screen ads.
    if (bannerWasOnScreen_ && !facade::BannerMechanism::BannerOnScreen())
        timeline_.Add(Now(), "banner", "strip hidden for a full-screen ad");
    bannerWasOnScreen_ = facade::BannerMechanism::BannerOnScreen();
    if (!sdk_) return;
    const auto& calls = sdk_->Calls();
    const std::size_t dropped = sdk_->CallsDropped();  // the stand-in keeps its latest calls only
    if (sdkCallsSeen_ < dropped) sdkCallsSeen_ = dropped;
    for (; sdkCallsSeen_ - dropped < calls.size(); ++sdkCallsSeen_) {
        if (calls[sdkCallsSeen_ - dropped] != "LoadBanner()") continue;  // the game's loads; the network's refreshes below
        {
            std::lock_guard lock(stats_.m);
            ++stats_.bannerLoads;
        }
        stats_.Add(Now(), "banner", "mediation", "requested");
        timeline_.Add(Now(), "banner", "mediation banner load");
    }
    if (sdk_->BannerRefreshCount() != bannerRefreshesSeen_) {
        bannerRefreshesSeen_ = sdk_->BannerRefreshCount();
        {
            std::lock_guard lock(stats_.m);
            ++stats_.bannerRefreshes;
        }
        stats_.Add(Now(), "banner", "mediation", "requested");
        timeline_.Add(Now(), "banner", "mediation banner refresh (network)");
    }
    if (sdk_->IsBannerDisplayed() != mediationBannerDisplayed_) {
        mediationBannerDisplayed_ = sdk_->IsBannerDisplayed();
        if (mediationBannerDisplayed_) {
            std::lock_guard lock(stats_.m);
            ++stats_.bannerDisplayed;
        }
        timeline_.Add(Now(), "ads", std::string("banner ") + (mediationBannerDisplayed_ ? "displayed" : "hidden") +
                                        " (mediation)");
    }
}

// The once-only milestones the impression tracker logged as analytics events
// since the last look ("ad_revenue_over_0_1", ...).
void OrbisGame::ReadMilestones() {
    if (eventsLog_.empty()) return;
    std::ifstream in(eventsLog_, std::ios::binary);
    if (!in) return;
    in.seekg(static_cast<std::streamoff>(eventsLogRead_));
    std::string line;
    while (std::getline(in, line)) {
        if (in.eof()) break;  // a line still being written is read next time
        eventsLogRead_ += line.size() + 1;
        if (line.find("ad_revenue_over_") == std::string::npos) continue;
        const auto event = nlohmann::json::parse(line, nullptr, false);
        if (event.is_discarded() || !event.contains("name") || !event["name"].is_string()) continue;
        const std::string name = event["name"];
        if (name.rfind("ad_revenue_over_", 0) != 0) continue;
        double lifetime = 0;
        {
            std::lock_guard lock(stats_.m);
            stats_.revenueMilestones.push_back(name);
            lifetime = stats_.lifetimeRevenue;
        }
        timeline_.Add(Now(), "revenue", "milestone " + name + " (lifetime " + Usd(lifetime) + " USD)");
    }
}

void OrbisGame::BuildStateMachine() {
    auto* object = engine_.CreateGameObject("Game");
    fsm_ = object->AddComponent<StateMachine>();
    auto& init = fsm_->AddState("Init");
    init.AddAction<facade::OrbisInitialize>();
    init.AddTransition(StateMachine::kFinishedEvent, "Menu");
    fsm_->AddState("Menu").AddTransition("play", "Level");
    fsm_->AddState("Level").AddTransition("win", "Win");
    auto& win = fsm_->AddState("Win");
    win.AddTransition("interstitial", "Interstitial");
    win.AddTransition("rewarded", "RewardedOffer");
    win.AddTransition("menu", "Menu");
    auto& interstitial = fsm_->AddState("Interstitial");
    auto& showInterstitial = interstitial.AddAction<facade::OrbisShowInterstitial>();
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

    subscriptions_.push_back(fsm_->StateEntered.Subscribe(
        [this](const std::string& state) { timeline_.Add(Now(), "game", "state " + state); }));
    // The impression records go to this run's backend: the shipped property
    // list plus the collection server's address, before the adapter starts.
    subscriptions_.push_back(Orbis::InitializationStartEvent.Subscribe([this] {
        auto* orbis = Orbis::Current();
        auto bytes = engine_.GetResources().LoadBytes(Orbis::kLocalConfigurationPath);
        if (!orbis || !bytes) return;
        std::string list(reinterpret_cast<const char*>(bytes->data()), bytes->size());
        const auto end = list.rfind("</dict>");
        if (end == std::string::npos) return;
        list.insert(end, std::string("\t<key>") + facade::AdImpressionTracker::kServerUrlKey + "</key>\n\t<string>" +
                             impressionServer_ + "</string>\n");
        orbis->SetLocalConfiguration(list);
    }));
    // The facade's banner event: the house banner of a house turn, or the
    // mediation banner of another turn, is on screen. A house banner makes
    // its impression once, however often its turns come back.
    subscriptions_.push_back(Orbis::BannerDisplayEvent.Subscribe([this] {
        auto* banner = facade::BannerMechanism::Instance();
        if (!banner || !banner->FennOnScreen()) {
            timeline_.Add(Now(), "ads", "banner shown (mediation)");
            return;
        }
        auto house = banner->HouseBanner();
        if (house && house == countedHouseBanner_.lock()) {
            timeline_.Add(Now(), "ads", "banner back on screen (house)");
            return;
        }
        countedHouseBanner_ = house;
        stats_.Add(Now(), "banner", "house", "shown");
        timeline_.Add(Now(), "ads", "banner shown (house)");
        if (house)
            houseBannerClicks_ = house->Clicked() += [this] {
                stats_.Add(Now(), "banner", "house", "clicked");
                timeline_.Add(Now(), "ads", "banner clicked (house)");
            };
    }));
    // The game's banner strip in the menu and the levels.
    subscriptions_.push_back(fsm_->StateEntered.Subscribe([this](const std::string& state) {
        if (state == "Menu" || state == "Level") ShowBanner();
    }));
    subscriptions_.push_back(Orbis::InterstitialDisplayEvent.Subscribe([this] {
        stats_.Add(Now(), "interstitial", "mediation", "shown");
        timeline_.Add(Now(), "ads", "interstitial shown (mediation)");
    }));
    subscriptions_.push_back(Orbis::InterstitialCloseEvent.Subscribe([this] {
        stats_.Add(Now(), "interstitial", "mediation", "closed");
        timeline_.Add(Now(), "ads", "interstitial closed (mediation)");
    }));
    subscriptions_.push_back(Orbis::InterstitialFailEvent.Subscribe([this] {
        stats_.Add(Now(), "interstitial", "mediation", "failed");
        timeline_.Add(Now(), "ads", "interstitial failed to show (mediation)");
    }));
    subscriptions_.push_back(Orbis::VideoDisplayEvent.Subscribe([this] {
        stats_.Add(Now(), "rewarded", "mediation", "shown");
        timeline_.Add(Now(), "ads", "rewarded shown (mediation)");
    }));
    subscriptions_.push_back(Orbis::VideoSuccessEvent.Subscribe([this] {
        stats_.Add(Now(), "rewarded", "mediation", "rewarded");
        timeline_.Add(Now(), "ads", "rewarded closed (mediation): reward granted");
    }));
    subscriptions_.push_back(Orbis::VideoCancelEvent.Subscribe([this] {
        stats_.Add(Now(), "rewarded", "mediation", "skipped");
        timeline_.Add(Now(), "ads", "rewarded closed (mediation): skipped");
    }));
    subscriptions_.push_back(Orbis::VideoFailEvent.Subscribe([this] {
        stats_.Add(Now(), "rewarded", "mediation", "failed");
        timeline_.Add(Now(), "ads", "rewarded failed to show (mediation)");
    }));
}

void OrbisGame::Send(const std::string& event) {
    if (fsm_) fsm_->SendEvent(event);
}

std::string OrbisGame::State() const { return fsm_ ? fsm_->ActiveStateName() : std::string(); }

void OrbisGame::LevelStarted() {
    if (State() == "Win") Send("menu");
    if (State() == "Menu") Send("play");
}

void OrbisGame::LevelWon() { Send("win"); }

bool OrbisGame::ShowInterstitial() {
    if (State() != "Win" || !Orbis::IsInterstitialReady("DEFAULT")) return false;
    stats_.Add(Now(), "interstitial", "mediation", "requested");
    timeline_.Add(Now(), "ads", "interstitial requested (level end): mediation ad");
    Send("interstitial");
    return true;
}

bool OrbisGame::ShowRewarded() {
    if (State() != "Win" || !Orbis::IsRewardedReady("DEFAULT", false)) return false;
    stats_.Add(Now(), "rewarded", "mediation", "requested");
    timeline_.Add(Now(), "ads", "rewarded requested (extra life): mediation ad");
    Send("rewarded");
    return true;
}

bool OrbisGame::MediationLoadStarted() const {
    return sdk_ && (sdk_->IsInitialized() || sdk_->HasCall("LoadInterstitial()") || sdk_->HasCall("LoadBanner()"));
}

bool OrbisGame::Busy() const {
    const auto state = State();
    return state == "Interstitial" || state == "RewardedOffer";
}

void OrbisGame::Finish() {
    ReadMilestones();
    houseBannerClicks_.Reset();
    subscriptions_.clear();
    fsm_ = nullptr;
}

}  // namespace tussle_sim
