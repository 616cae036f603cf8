#include "orbis_game.h"

#include <utility>

#include "facade/ad_impression_tracker.h"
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

void OrbisGame::InstallVendorSdks() {
    // Main-thread callbacks on the engine's clock: the same frame in every run.
    sdk_ = std::make_shared<platform::vendor::SimulatedAdMediationSdk>();
    facade::VendorSdks::Install(std::shared_ptr<platform::vendor::IAdMediationSdk>(sdk_));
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

bool OrbisGame::Busy() const {
    const auto state = State();
    return state == "Interstitial" || state == "RewardedOffer";
}

void OrbisGame::Finish() {
    subscriptions_.clear();
    fsm_ = nullptr;
}

}  // namespace tussle_sim
