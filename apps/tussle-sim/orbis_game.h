#pragma once
// The game's own state machine on a "Game" object: Init (starts Orbis through
// OrbisInitialize) -> Menu -> Level -> Win -> Interstitial | RewardedOffer ->
// Menu. The interstitial and rewarded states play the facade's ads through
// its show actions, which wait for the close or the failure; the facade
// decides whether a house ad or a mediation ad shows. What they show goes
// into the session's records with its source. Main thread.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <velmora/platform/engine/engine.h>
#include "scene_rules.h"
#include <velmora/support/event.h>
#include "timeline.h"

namespace velmora::platform::vendor {
class SimulatedAdMediationSdk;
class StateMachine;
}  // namespace velmora::platform::vendor

namespace velmora::platform::engine {
class RenderTexture;
}

namespace tussle_sim {

struct SessionStats;
struct PlayerProfile;

class OrbisGame {
public:
    // `impressionServer` is where the mediation adapter posts its impression records.
    OrbisGame(velmora::platform::engine::Engine& engine, Timeline& timeline, SessionStats& stats,
              std::string impressionServer, const PlayerProfile& player, std::uint32_t seed);
    ~OrbisGame();

    // Installs the simulated mediation SDK (callbacks on the main thread, on
    // the engine's clock); its impressions earn the profile's eCPMs, drawn from `seed`.
    void InstallVendorSdks(const PlayerProfile& profile, std::uint32_t seed);
    // The analytics events log: the revenue milestones this session logs there.
    void WatchEventsLog(const std::filesystem::path& log);
    // Every frame: the simulated network's side of the mediation banner,
    // milestones logged since the last revenue change.
    void Update();
    // Builds the machine and the menu's house-video view in the loaded scene.
    void BuildStateMachine();
    // The scene's rounds: a level starts, a level ends (the Win scene's rules).
    void LevelStarted();
    void LevelEnded(int level);
    // A full-screen ad's state holds the next level.
    bool Busy() const;
    // The mediation SDK started its first ad load (its rewarded load begins
    // with its initialization).
    bool MediationLoadStarted() const;
    std::string State() const;
    // Drops the handlers and the game object's machine (end of the session).
    void Finish();

private:
    void Send(const std::string& event);
    double Now() const;
    void ReadMilestones();
    void WatchMediationBanner();
    void RecordOrbisEvents();
    void OnStateEntered(const std::string& state);

    velmora::platform::engine::Engine& engine_;
    Timeline& timeline_;
    SessionStats& stats_;
    std::string impressionServer_;
    SceneRules rules_;
    std::shared_ptr<velmora::platform::vendor::SimulatedAdMediationSdk> sdk_;
    velmora::platform::vendor::StateMachine* fsm_ = nullptr;
    std::unique_ptr<velmora::platform::engine::RenderTexture> squareTexture_;
    std::vector<velmora::ScopedSubscription> subscriptions_;
    std::filesystem::path eventsLog_;
    std::uintmax_t eventsLogRead_ = 0;
    bool revenueChanged_ = false;
    // The full-screen state entered last and whether its ad came on screen.
    std::string adState_;
    bool adDisplayed_ = false;
    // What WatchMediationBanner saw last.
    std::size_t sdkCallsSeen_ = 0;
    bool mediationBannerDisplayed_ = false;
    int bannerRefreshesSeen_ = 0;
};

}  // namespace tussle_sim
