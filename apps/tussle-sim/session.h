#pragma once
// The scripted player's session: how the player behaves (the player
// profile) and what the session recorded (SessionStats). The ads themselves
// are the facade's, asked for by the game's state machine (OrbisGame).
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "packed_log.h"

namespace tussle_sim {

struct PlayerProfile {
    double levelSeconds = 5;          // mean length of a level
    double levelJitter = 0.2;         // +- this share of it
    double skipRate = 0.2;            // a rewarded video closed early
    double clickRate = 0.1;           // an ad clicked
    double interstitialSeconds = 3;   // until the player closes an interstitial
    double rewardedSeconds = 5;       // a watched rewarded video
    double rewardedAcceptRate = 0.7;  // the offer after a level accepted
    int rewardedEveryLevels = 3;      // a rewarded offer every N levels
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

// One thing that happened to an ad: the simulated time in milliseconds and
// the texts as indexes into SessionStats' names (one copy of each text).
// Kept packed in about 3 bytes (SessionStats::ForEachAd gives them back).
struct AdRecord {
    std::int64_t milliseconds;
    std::uint8_t kind;    // banner, square, interstitial, rewarded
    std::uint8_t source;  // house, mediation
    std::uint8_t event;   // requested, nofill, shown, failed, clicked, closed, rewarded, skipped
    double Time() const { return milliseconds / 1000.0; }
};

// Counts of the session (main thread, but log lines may come from workers).
struct SessionStats {
    mutable std::mutex m;
    int queueAttempts = 0;
    int queueAnswers = 0;
    int downloadsDone = 0;
    int downloadsFailed = 0;
    int downloadsActive = 0;  // started and not yet ended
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
    // The banner strip: turns by source and the mediation banner's loads.
    int bannerTurnsHouse = 0, bannerTurnsMediation = 0;
    int bannerLoads = 0, bannerLoaded = 0, bannerLoadFailed = 0, bannerRefreshes = 0, bannerDisplayed = 0;
    // A house ad's impression came just before the facade's display event:
    // that event is the house ad's (cleared when it is read).
    bool houseInterstitialOnScreen = false, houseRewardedOnScreen = false, houseBannerOnScreen = false;
    // Which source the full-screen ad on screen came from.
    std::string interstitialSource = "mediation", rewardedSource = "mediation";
    // Requests of the game that the facade could not fill, by kind.
    std::map<std::string, int> unfilled;
    // Mediation impression records as the SDK saw them (any backend).
    int recordsPosted = 0, recordsRefused = 0;
    // Backend requests that failed, with the answer behind each; the errors
    // the SDK logged for them are expected ones.
    struct BackendFailure {
        std::string request, answer;
        bool retried, loggedAsError;
    };
    std::vector<BackendFailure> backendFailures;
    int attributedErrors = 0;

    void Add(double time, std::string kind, std::string source, std::string event) {
        std::lock_guard lock(m);
        AddLocked(time, std::move(kind), std::move(source), std::move(event));
    }
    // Add with the lock already held.
    void AddLocked(double time, std::string kind, std::string source, std::string event) {
        const std::array<std::uint8_t, 3> texts{Name(std::move(kind)), Name(std::move(source)), Name(std::move(event))};
        std::size_t code = 0;
        while (code < kinds.size() && kinds[code] != texts) ++code;
        if (code == kinds.size()) {
            if (code == 255)
                code = 254;  // more distinct records than any session has: the last one stands in
            else
                kinds.push_back(texts);
        }
        ads.Append(Milliseconds(time), {static_cast<std::uint8_t>(code)});
    }
    // f(const AdRecord&) for every ad record in order (the lock held).
    template <class F>
    void ForEachAd(F&& f) const {
        ads.ForEach([&](std::int64_t ms, const PackedLog<1>::Payload& code) {
            const auto& texts = kinds[code[0]];
            f(AdRecord{ms, texts[0], texts[1], texts[2]});
        });
    }
    // A paid impression's revenue in USD (the lock held).
    void AddRevenueLocked(double time, double usd) {
        PackedLog<8>::Payload bytes;
        std::memcpy(bytes.data(), &usd, sizeof usd);
        revenue.Append(Milliseconds(time), bytes);
    }
    // f(seconds, USD) for every paid impression in order (the lock held).
    template <class F>
    void ForEachRevenue(F&& f) const {
        revenue.ForEach([&](std::int64_t ms, const PackedLog<8>::Payload& bytes) {
            double usd;
            std::memcpy(&usd, bytes.data(), sizeof usd);
            f(ms / 1000.0, usd);
        });
    }
    // A record's text (the lock held).
    const std::string& Text(std::uint8_t index) const { return names[index]; }

private:
    static std::int64_t Milliseconds(double seconds) { return std::llround(std::max(seconds, 0.0) * 1000); }
    std::vector<std::string> names;                  // the texts of the records, each once
    std::vector<std::array<std::uint8_t, 3>> kinds;  // the (kind, source, event) of the records, each once
    PackedLog<1> ads;                                // the code of each record in `kinds`
    PackedLog<8> revenue;                            // the USD of each paid impression
    std::uint8_t Name(std::string text) {
        for (std::size_t i = 0; i < names.size(); ++i)
            if (names[i] == text) return static_cast<std::uint8_t>(i);
        if (names.size() == 255) return 254;  // more distinct texts than any session has: the last one stands in
        names.push_back(std::move(text));
        return static_cast<std::uint8_t>(names.size() - 1);
    }
};

}  // namespace tussle_sim
