#pragma once
// The game's own rules: what its scenes decide, as its state machines would.
// Everything else about ads is the SDK's: the facade's mechanisms choose a
// house ad or mediation, the show actions pace interstitials, and the remote
// values reach the mechanisms without passing here.
#include <random>

#include "session.h"

namespace tussle_sim {

// What the Win scene does once a level has ended.
enum class AfterLevel {
    RewardedOffer,  // an accepted extra-life offer: the rewarded video
    Interstitial,   // the level-end interstitial (the show action may find none)
};

class SceneRules {
public:
    SceneRules(const PlayerProfile& player, std::uint32_t seed) : player_(player), random_(seed) {}

    // Rule "extra life": every `rewardedEveryLevels`-th level (0: never) the
    // Win scene offers an extra life for a rewarded video; the player accepts
    // at the profile's rate (the only draw here).
    bool OffersExtraLife(int level) const {
        return player_.rewardedEveryLevels > 0 && level % player_.rewardedEveryLevels == 0;
    }
    bool PlayerAccepts() { return std::uniform_real_distribution<double>(0, 1)(random_) < player_.rewardedAcceptRate; }

    // Rule "one full-screen ad per level end": an accepted offer plays the
    // rewarded video instead of the interstitial; otherwise the Win scene
    // always asks for the interstitial (OrbisShowInterstitial), and the
    // action's pacing and the facade's readiness decide whether one shows.
    static AfterLevel Choose(bool offerAccepted) {
        return offerAccepted ? AfterLevel::RewardedOffer : AfterLevel::Interstitial;
    }

    // Rule "banner in play": the Menu and Level scenes show the banner strip
    // when entered (the facade steps it aside for full-screen ads itself).
    static bool ShowsBanner(const std::string& state) { return state == "Menu" || state == "Level"; }

    // Rule "the next level waits": a level starts only once the full-screen
    // ad's state is left (closed, rewarded, skipped or failed).
    static bool HoldsNextLevel(const std::string& state) { return state == "Interstitial" || state == "RewardedOffer"; }

    // Rule "menu square": the menu carries the house-video view, which shows
    // the embedded square whenever the SDK has one.

private:
    PlayerProfile player_;
    std::mt19937 random_;
};

}  // namespace tussle_sim
