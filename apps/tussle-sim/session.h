#pragma once
// The scripted player's session: how the player behaves (the player
// profile), what the session recorded (SessionStats), and the ad side of the
// game (AdSession) that asks the house-ad service for the embedded square,
// interstitials between levels and rewarded videos the player accepts (the
// banner strip is the facade's, driven by OrbisGame).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "platform/engine/engine.h"
#include "platform/engine/texture.h"
#include "support/event.h"
#include "timeline.h"

namespace velmora::crosspromo {
class CrossPromoService;
class IAd;
}  // namespace velmora::crosspromo

namespace tussle_sim {

class OrbisGame;

struct PlayerProfile {
    double levelSeconds = 5;         // mean length of a level
    double levelJitter = 0.2;        // +- this share of it
    double skipRate = 0.2;           // a rewarded video closed early
    double clickRate = 0.1;          // an ad clicked
    double interstitialSeconds = 3;  // until the player closes an interstitial
    double rewardedSeconds = 5;      // a watched rewarded video
    double rewardedAcceptRate = 0.7; // the offer after a level accepted
    int rewardedEveryLevels = 3;     // a rewarded offer every N levels
    // What the player's mediation impressions earn: USD per thousand, by ad
    // kind, scattered per impression by a log-normal factor of this spread.
    double ecpmInterstitial = 10;
    double ecpmRewarded = 20;
    double ecpmBanner = 0.8;
    double ecpmSpread = 0.4;
    // Consent: players who limit ad tracking on the device, who accept the
    // privacy popup (the others never answer it), and who then turn
    // analytics off in the game's settings (consent_player.h).
    double limitAdTrackingRate = 0;
    double popupAcceptRate = 1;
    double analyticsOffRate = 0;
};

// Reads a JSON object with any of the fields above; false with the reader's
// message in `error` (unknown keys and values out of range are refused).
bool ReadPlayerProfile(const std::string& path, PlayerProfile& out, std::string& error);

// One thing that happened to an ad, in 8 bytes so that a long session's
// records stay small: the simulated time in milliseconds and the texts as
// indexes into SessionStats::names (one copy of each text).
struct AdRecord {
    std::uint32_t milliseconds;
    std::uint8_t kind;    // banner, square, interstitial, rewarded
    std::uint8_t source;  // house, mediation
    std::uint8_t event;   // requested, nofill, shown, failed, clicked, closed, rewarded, skipped
    double Time() const { return milliseconds / 1000.0; }
};

// Counts of the session (main thread, but log lines may come from workers).
struct SessionStats {
    mutable std::mutex m;
    std::vector<AdRecord> ads;
    int queueAttempts = 0;
    int queueAnswers = 0;
    int downloadsDone = 0;
    int downloadsFailed = 0;
    int impressionEventsFailed = 0;
    int storeLinksOpened = 0;
    std::vector<std::string> storeLinks;
    int levels = 0;
    int swipes = 0;
    bool consentGranted = false;
    std::map<std::string, std::string> remoteValues;
    // Mediation revenue: what this session's impressions earned, the
    // lifetime total of the device, and the milestones reached (in order).
    double sessionRevenue = 0;
    double lifetimeRevenue = 0;
    int paidImpressions = 0;
    std::vector<std::string> revenueMilestones;
    std::vector<std::pair<double, double>> revenueEvents;  // (time, USD) per paid impression
    // The banner strip: turns by source and the mediation banner's loads.
    int bannerTurnsHouse = 0, bannerTurnsMediation = 0;
    int bannerLoads = 0, bannerLoaded = 0, bannerLoadFailed = 0, bannerRefreshes = 0, bannerDisplayed = 0;

    void Add(double time, std::string kind, std::string source, std::string event) {
        std::lock_guard lock(m);
        ads.push_back({static_cast<std::uint32_t>(std::llround(std::max(time, 0.0) * 1000)), Name(std::move(kind)),
                       Name(std::move(source)), Name(std::move(event))});
    }
    // A record's text (the lock held).
    const std::string& Text(std::uint8_t index) const { return names[index]; }

private:
    std::vector<std::string> names;  // the texts of the records, each once
    std::uint8_t Name(std::string text) {
        for (std::size_t i = 0; i < names.size(); ++i)
            if (names[i] == text) return static_cast<std::uint8_t>(i);
        if (names.size() == 255) return 254;  // more distinct texts than any session has: the last one stands in
        names.push_back(std::move(text));
        return static_cast<std::uint8_t>(names.size() - 1);
    }
};

class AdSession {
public:
    AdSession(velmora::platform::engine::Engine& engine, Timeline& timeline, SessionStats& stats,
              const PlayerProfile& profile, std::uint32_t seed);
    ~AdSession();

    // The registry is up: finds the house-ad service.
    void OnCoreReady();
    // Between levels: an interstitial when due, a rewarded offer every few levels.
    void OnLevelEnded(int level);
    // An ad is on screen (the next level waits).
    bool Busy() const { return onScreen_ != nullptr; }
    // Every frame: the embedded square once it is available.
    void Update();
    // The remote values the session reads (interval rules).
    void SetRemoteValue(const std::string& key, const std::string& value);
    // Creative downloads the house-ad service has started and not yet seen end.
    int ActiveDownloads() const;
    // Ends the ads on screen (end of the session).
    void Finish();
    // Mediation ads through the game's state machine when no house ad is ready.
    void SetMediation(OrbisGame* game) { mediation_ = game; }

private:
    bool Show(const std::string& kind, int unit);
    double Now() const;

    velmora::platform::engine::Engine& engine_;
    Timeline& timeline_;
    SessionStats& stats_;
    PlayerProfile profile_;
    std::mt19937 random_;
    std::shared_ptr<velmora::crosspromo::CrossPromoService> service_;
    std::shared_ptr<velmora::crosspromo::IAd> onScreen_;
    std::string onScreenKind_;
    std::shared_ptr<velmora::crosspromo::IAd> square_;
    velmora::platform::engine::GameObject* squareHost_ = nullptr;
    std::unique_ptr<velmora::platform::engine::RenderTexture> squareTexture_;
    // The handlers on the ads, by kind: one ad of a kind is watched at a
    // time, so a new one releases the handlers on the last (a long session
    // would otherwise keep every ad's).
    std::map<std::string, std::vector<velmora::ScopedSubscription>> subscriptions_;
    int levelsSinceInterstitial_ = 0;
    double lastInterstitial_ = 0;  // the interval counts from the session start
    double nextSquareTry_ = 0;
    int interstitialEveryLevels_ = 1;
    double interstitialSeconds_ = 30;
    bool interstitialsActive_ = true;
    bool houseAdsActive_ = true;
    OrbisGame* mediation_ = nullptr;
    int acceptedOffers_ = 0;
};

}  // namespace tussle_sim
