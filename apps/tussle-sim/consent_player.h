#pragma once
// Consent as the scripted player answers it. From the player profile's
// rates and the seed a player limits ad tracking on the device (the
// advertising-identifier reader answers "limited"), never answers the
// privacy popup (it stays on screen), or accepts it and then turns
// analytics off in the game's settings. The settings screen does what a
// game's would: the consent service's SetConsentStatus, and the analytics
// and crash-report collection switched off.
//
// The analytics consent in force is handed to the privacy ledger as it
// changes, so every request the backend records is filed under it.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "events_log.h"
#include "ledger.h"
#include <velmora/platform/android_sim/simulated_android_runtime.h>
#include "session.h"
#include <velmora/support/event.h>
#include "timeline.h"

namespace velmora::privacy {
class IConsentService;
class IAdvertisingIdService;
}

namespace tussle_sim {

struct ConsentChoices {
    bool limitAdTracking = false;
    bool answersPopup = true;
    bool analyticsOff = false;  // in the settings, after accepting the popup
    double settingsDelay = 0;   // seconds after accepting
    // "popup accepted", "analytics off in settings" or "popup never
    // answered", with ", ad tracking limited" when so.
    std::string Group() const;
};

// The same seed draws the same choices (its own generator: the other
// decisions of the player do not move).
ConsentChoices DrawConsentChoices(const PlayerProfile& profile, std::uint32_t seed);

class ConsentPlayer {
public:
    // Before the engine starts: sets up the device's answers.
    ConsentPlayer(velmora::platform::android_sim::SimulatedAndroidRuntime& android, const PlayerProfile& profile,
                  std::uint32_t seed, PrivacyLedger& ledger, Timeline& timeline, std::filesystem::path eventsLog);
    // Every frame (main thread).
    void Update(double now);
    const ConsentChoices& Choices() const { return choices_; }
    // The summary's "privacy": the group, the consent at the end, this
    // session's analytics events (of the whole events log) by collection
    // switch, the ledger.
    nlohmann::json Summary(const std::vector<LoggedEvent>& events) const;

private:
    ConsentChoices choices_;
    PrivacyLedger& ledger_;
    Timeline& timeline_;
    std::filesystem::path eventsLog_;
    std::uintmax_t eventsLogStart_ = 0;
    double acceptedAt_ = -1;
    double analyticsOffAt_ = -1;
    const char* analytics_;  // the consent texts as last read
    const char* advertisingId_;
    velmora::ScopedSubscription consentChanged_;
    bool watching_ = false;
    // The consent service, found once (a registry lookup every frame cost a
    // session a third of its time).
    std::weak_ptr<velmora::privacy::IConsentService> consent_;
    std::weak_ptr<velmora::privacy::IAdvertisingIdService> advertisingIdService_;
};

// A population by consent group: sessions, ads, analytics events, revenue
// and the ledger's requests summed over the group's sessions
// ({group: {"sessions", "adsShown": {house, mediation}, "analyticsEvents": {...},
// "fennDisplayEvents", "revenue", "requests": [ledger rows]}}).
nlohmann::json ConsentGroups(const nlohmann::json& population);

// The summary lines: a session's consent and ledger, a population's groups.
void PrintSessionPrivacy(std::FILE* out, const nlohmann::json& session);
void PrintPopulationPrivacy(std::FILE* out, const nlohmann::json& population);

// "12 (12 all-zero)": what a ledger row's field cell says; "-" when never sent.
std::string LedgerCell(const nlohmann::json& fields, const std::string& field);

}  // namespace tussle_sim
