#pragma once
// The game's own state machine on a "Game" object: Init (starts Orbis through
// OrbisInitialize) -> Menu -> Level -> Win -> Interstitial | RewardedOffer ->
// Menu. The interstitial and the rewarded offer play mediation ads through
// the facade's show actions; what they show goes into the session's records
// with the source "mediation". Main thread.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/engine/engine.h"
#include "support/event.h"
#include "timeline.h"

namespace velmora::platform::vendor {
class SimulatedAdMediationSdk;
class StateMachine;
}  // namespace velmora::platform::vendor

namespace velmora::crosspromo {
class IAd;
}

namespace tussle_sim {

struct SessionStats;
struct PlayerProfile;

class OrbisGame {
public:
    // `impressionServer` is where the mediation adapter posts its impression records.
    OrbisGame(velmora::platform::engine::Engine& engine, Timeline& timeline, SessionStats& stats,
              std::string impressionServer);
    ~OrbisGame();

    // Installs the simulated mediation SDK (callbacks on the main thread, on
    // the engine's clock); its impressions earn the profile's eCPMs, drawn from `seed`.
    void InstallVendorSdks(const PlayerProfile& profile, std::uint32_t seed);
    // The analytics events log: the revenue milestones this session logs there.
    void WatchEventsLog(const std::filesystem::path& log);
    // Every frame: the banner's turns and the mediation banner's life in the
    // timeline, milestones logged since the last revenue change.
    void Update();
    // The game's banner strip (the facade's banner mechanism): shown in the
    // menu and the levels, hidden while a house full-screen ad plays.
    void ShowBanner();
    void HideBanner();
    // Builds the machine in the loaded scene.
    void BuildStateMachine();
    void LevelStarted();
    void LevelWon();
    // Plays a mediation ad from the Win state; false when none is ready.
    bool ShowInterstitial();
    bool ShowRewarded();
    // The mediation SDK started its first ad load (its rewarded load begins
    // with its initialization).
    bool MediationLoadStarted() const;
    // A mediation ad is on screen.
    bool Busy() const;
    std::string State() const;
    // Drops the handlers and the game object's machine (end of the session).
    void Finish();

private:
    void Send(const std::string& event);
    double Now() const;
    void ReadMilestones();
    void WatchBanner();

    velmora::platform::engine::Engine& engine_;
    Timeline& timeline_;
    SessionStats& stats_;
    std::string impressionServer_;
    std::shared_ptr<velmora::platform::vendor::SimulatedAdMediationSdk> sdk_;
    velmora::platform::vendor::StateMachine* fsm_ = nullptr;
    std::vector<velmora::ScopedSubscription> subscriptions_;
    std::filesystem::path eventsLog_;
    std::uintmax_t eventsLogRead_ = 0;
    bool revenueChanged_ = false;
    // What WatchBanner saw last.
    int bannerTurns_ = 0;
    bool bannerWasOnScreen_ = false;
    std::size_t sdkCallsSeen_ = 0;
    bool mediationBannerDisplayed_ = false;
    int bannerRefreshesSeen_ = 0;
    std::weak_ptr<velmora::crosspromo::IAd> countedHouseBanner_;
    velmora::ScopedSubscription houseBannerClicks_;
};

}  // namespace tussle_sim
