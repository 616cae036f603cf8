/*
 * Plays the privacy side of a simulated player and reports what became of it. DrawConsentChoices
 * fixes the player's choices from the seed, the constructor puts them into the simulated device
 * classes, and Update then follows the consent services frame by frame, switches analytics off
 * when its time comes and keeps the ledger's consent state current. Summary turns those recorded
 * states and the events log into JSON. ConsentGroups adds such summaries up by the text of Group,
 * and the print functions show one session or a whole population. Construct the player before the
 * session logs its events, because the constructor notes where the log ends.
 */
#include "consent_player.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <random>

#include <velmora/platform/android_sim/simulated_firebase_classes.h>
#include <velmora/platform/android_sim/simulated_privacy_plugins.h>
#include <velmora/privacy/advertising_id_service.h>
#include <velmora/privacy/consent_service_interface.h>
#include <velmora/registry/core.h>
#include <velmora/remote/firebase_crashlytics_service.h>
#include <velmora/remote/firebase_service.h>

namespace tussle_sim {

using namespace velmora;
namespace sim = velmora::platform::android_sim;

// An unanswered popup takes precedence over the analytics setting, and limited tracking is added
// to either, so six texts are possible. ConsentGroups uses the text as its key, so a change of
// wording starts a new group.
std::string ConsentChoices::Group() const {
    std::string group = !answersPopup  ? "popup never answered"
                        : analyticsOff ? "analytics off in settings"
                                       : "popup accepted";
    return limitAdTracking ? group + ", ad tracking limited" : group;
}

// The same seed and profile give the same choices, which keeps a player the same person in paired
// runs.
ConsentChoices DrawConsentChoices(const PlayerProfile& profile, std::uint32_t seed) {
    // Unsigned arithmetic wraps, so any seed is valid here.
    std::mt19937 random(seed * 40503u + 17);
    std::uniform_real_distribution<double> chance(0, 1);
    // Every draw is taken, whatever the rates, so one rate does not move the others.
    const double limit = chance(random), accept = chance(random), off = chance(random), delay = chance(random);
    ConsentChoices c;
    // The draws lie in [0, 1) and the test is strict, so a rate of 0 never applies and a rate of 1
    // always does.
    c.limitAdTracking = limit < profile.limitAdTrackingRate;
    c.answersPopup = accept < profile.popupAcceptRate;
    // Depends on the popup: a player who never answered has not granted analytics and so has
    // nothing to switch off in the settings.
    c.analyticsOff = c.answersPopup && off < profile.analyticsOffRate;
    // Spreads the visit to the settings over 2 to 30 seconds after acceptance; a draw of 0.5 gives
    // 16 seconds.
    c.settingsDelay = 2 + 28 * delay;
    return c;
}

namespace {

// Returns string literals, so the pointers can be stored for good. Update compares them as
// pointers, which holds as long as each text comes from this one place. A status that is neither
// granted nor denied reads as "unknown".
const char* StatusText(privacy::ConsentStatus s) {
    return s == privacy::ConsentStatus::Granted  ? "granted"
           : s == privacy::ConsentStatus::Denied ? "denied"
                                                 : "unknown";
}

}  // namespace

ConsentPlayer::ConsentPlayer(sim::SimulatedAndroidRuntime& android, const PlayerProfile& profile, std::uint32_t seed,
                             PrivacyLedger& ledger, Timeline& timeline, std::filesystem::path eventsLog)
    : choices_(DrawConsentChoices(profile, seed)),
      ledger_(ledger),
      timeline_(timeline),
      eventsLog_(std::move(eventsLog)),
      analytics_(StatusText(privacy::ConsentStatus::Unknown)),
      advertisingId_(analytics_) {
    // Stays empty when the runtime has no simulated advertising class of the expected type; the
    // cast then gives null and the block is skipped.
    std::string advertisingId;
    if (auto gaid = std::dynamic_pointer_cast<sim::SimulatedGoogleAdvertisingIdClass>(
            android.FindSimulatedClass(sim::SimulatedGoogleAdvertisingIdClass::kClassName))) {
        // Changes just the tracking flag and keeps the rest of the device's answer. The same
        // answer then goes to the native advertisements class, so that both routes to the
        // identifier agree for this player.
        auto answer = gaid->Answer();
        answer.limitAdTracking = choices_.limitAdTracking;
        advertisingId = answer.id;
        gaid->SetAnswer(answer);
        if (auto ads = std::dynamic_pointer_cast<sim::SimulatedNativeAdvertisementsClass>(
                android.FindSimulatedClass(sim::SimulatedNativeAdvertisementsClass::kClassName)))
            ads->SetAnswer(answer);
    }
    // The popup is touched just for players who never answer; for the others it keeps the
    // behaviour it already has.
    if (!choices_.answersPopup)
        if (auto popup = std::dynamic_pointer_cast<sim::SimulatedPrivacyPopupClass>(
                android.FindSimulatedClass(sim::SimulatedPrivacyPopupClass::kClassName)))
            popup->SetPlayer(sim::SimulatedPrivacyPopupClass::Player::NeverAnswers);
    ledger_.SetDeviceValues(advertisingId, sim::SimulatedFirebaseSettings().appInstanceId);
    // Only this session's part of the events log (a returning player's device keeps the earlier ones).
    std::error_code ec;
    // A log that can't be measured, such as one not created yet, counts as starting at 0. For a
    // returning player with 5000 bytes in the log, Summary skips events whose offset is below
    // 5000.
    const auto size = std::filesystem::file_size(eventsLog_, ec);
    eventsLogStart_ = ec ? 0 : size;
}

// Call it once per frame, with now on the same clock as the logged events, since Summary compares
// the two. It does nothing until the registry is up and the consent service can be found.
void ConsentPlayer::Update(double now) {
    // The service is held weakly, so the player doesn't keep it alive, and the registry is asked
    // again once it has gone.
    auto consent = consent_.lock();
    if (!consent && registry::Core::IsInitialized()) {
        consent = registry::Core::GetService<privacy::IConsentService>();
        consent_ = consent;
    }
    // The second registry test covers a service that is still alive while the core is already
    // down; the lookups below need the core.
    if (!consent || !registry::Core::IsInitialized()) return;
    // Subscribes once, or each change would be reported again for every frame. The handler
    // captures this, so the player must stay at its address while the subscription exists.
    if (!watching_) {
        watching_ = true;
        // The popup's answer reaches the ledger at once (a request may follow in the same frame).
        consentChanged_ = consent->ConsentStatusChanged() += [this](privacy::ConsentType type,
                                                                    privacy::ConsentStatus status) {
            if (type == privacy::ConsentType::Analytics) ledger_.SetAnalyticsConsent(StatusText(status));
        };
    }
    // Read once a frame (each read is a preference lookup); again only after the settings screen wrote it.
    auto analytics = consent->GetConsentStatus(privacy::ConsentType::Analytics);
    // A negative time means "not yet", and once analyticsOffAt_ is set this block is done for the
    // session. An unknown status changes nothing, so the wait begins with the first frame that
    // sees the consent granted.
    if (choices_.analyticsOff && analyticsOffAt_ < 0) {
        if (analytics == privacy::ConsentStatus::Denied) {
            analyticsOffAt_ = now;  // a returning player: off since an earlier session
        } else if (analytics == privacy::ConsentStatus::Granted) {
            if (acceptedAt_ < 0) acceptedAt_ = now;
            // Accepted at 5 s with a delay of 16 s, the switch happens in the first frame at or
            // after 21 s.
            if (now >= acceptedAt_ + choices_.settingsDelay) {
                // The settings screen: the stored consent, and collection off now
                // (the status write raises no consent event).
                consent->SetConsentStatus(privacy::ConsentType::Analytics, privacy::ConsentStatus::Denied);
                // Either service may be missing from the registry; the stored consent has been
                // changed regardless.
                if (auto firebase = registry::Core::GetService<remote::IFirebaseService>()) firebase->SetConsent(false);
                if (auto crashes = registry::Core::GetService<remote::IFirebaseCrashlyticsService>())
                    crashes->SetCrashlyticsCollectionEnabled(false);
                // Reads the status back so that the texts kept below show what was really stored,
                // in this same frame.
                analytics = consent->GetConsentStatus(privacy::ConsentType::Analytics);
                analyticsOffAt_ = now;
                ledger_.SetAnalyticsConsent("denied");
                timeline_.Add(now, "consent", "the player turns analytics off in the settings");
            }
        }
    }
    const char* a = StatusText(analytics);
    // The consent service answers the advertising identifier's status from
    // that service's cache, after a registry lookup per call: asked directly.
    auto advertisingId = advertisingIdService_.lock();
    if (!advertisingId) {
        advertisingId = registry::Core::GetService<privacy::IAdvertisingIdService>();
        advertisingIdService_ = advertisingId;
    }
    // Without the service the status is reported as unknown.
    const char* id = StatusText(advertisingId ? advertisingId->GetCachedConsentStatus()
                                              : privacy::ConsentStatus::Unknown);
    // The texts are StatusText's own: the same text is the same pointer.
    if (analytics_ != a) {
        // Catches changes that raised no event, such as a consent stored in an earlier session and
        // first seen here.
        ledger_.SetAnalyticsConsent(a);
        analytics_ = a;
    }
    advertisingId_ = id;
}

// Expects the events of this player's log with their byte offsets. Call it after the last Update,
// since the consent at the end is whatever that call saw.
nlohmann::json ConsentPlayer::Summary(const std::vector<LoggedEvent>& events) const {
    // This session's analytics events by the vendor's collection switch at the time.
    int collected = 0, notCollected = 0, unset = 0, afterOff = 0, collectedAfterOff = 0;
    for (const auto& event : events) {
        // Skips what earlier sessions wrote as well as lines that did not parse into an object.
        if (event.offset < eventsLogStart_ || !event.object) continue;
        const auto& consent = event.consent;
        // Three cases, not two: a consent value that is not a boolean means no switch had been
        // made when the event was logged.
        if (consent.is_boolean() && consent.get<bool>())
            ++collected;
        else if (consent.is_boolean())
            ++notCollected;
        else
            ++unset;
        // An event at the very moment of the switch already counts as after it. collectedAfterOff
        // is a part of afterOff and shows whether collection really stopped.
        if (analyticsOffAt_ >= 0 && event.t >= analyticsOffAt_) {
            ++afterOff;
            if (consent.is_boolean() && consent.get<bool>()) ++collectedAfterOff;
        }
    }
    nlohmann::json s;
    s["group"] = choices_.Group();
    s["limitAdTracking"] = choices_.limitAdTracking;
    s["popup"] = choices_.answersPopup ? "accepted" : "never answered";
    s["analyticsOff"] = choices_.analyticsOff;
    // Rounded to milliseconds, so 12.34567 becomes 12.346. Null means analytics was not switched
    // off in this session.
    s["analyticsOffAt"] = analyticsOffAt_ >= 0 ? nlohmann::json(std::round(analyticsOffAt_ * 1000) / 1000)
                                               : nlohmann::json();
    s["consentAtEnd"] = {{"analytics", analytics_}, {"advertisingId", advertisingId_}};
    s["analyticsEvents"] = {{"collected", collected},
                            {"notCollected", notCollected},
                            {"beforeAnySwitch", unset},
                            {"afterAnalyticsOff", afterOff},
                            {"collectedAfterAnalyticsOff", collectedAfterOff}};
    s["requests"] = ledger_.ToJson();
    return s;
}

namespace {

using Json = nlohmann::json;

// Ledger rows summed by route and analytics consent.
void AddRows(Json& into, const Json& rows) {
    // Looks for a row of the same route and consent, and adds an empty one if there is none. The
    // pointer is taken after push_back, because growing the array can move its elements.
    for (const auto& r : rows) {
        Json* target = nullptr;
        for (auto& t : into)
            if (t["route"] == r["route"] && t["analytics"] == r["analytics"]) target = &t;
        if (!target) {
            into.push_back(
                {{"route", r["route"]}, {"analytics", r["analytics"]}, {"requests", 0}, {"fields", Json::object()}});
            target = &into.back();
        }
        (*target)["requests"] = (*target)["requests"].get<int>() + r.value("requests", 0);
        // Indexing creates a null entry for a new field, which must become an object before
        // value() can read it. Counts missing on either side add as 0.
        for (auto& [name, c] : r["fields"].items()) {
            Json& t = (*target)["fields"][name];
            if (!t.is_object()) t = Json::object();
            for (const char* k : {"sent", "zero", "device", "other"}) t[k] = t.value(k, 0) + c.value(k, 0);
        }
    }
    // Sorting by route and then consent makes the output independent of the order in which
    // sessions arrived.
    std::sort(into.begin(), into.end(), [](const Json& a, const Json& b) {
        return std::make_pair(a["route"].get<std::string>(), a["analytics"].get<std::string>()) <
               std::make_pair(b["route"].get<std::string>(), b["analytics"].get<std::string>());
    });
}

// Reads j[a], or j[a][b] when b is given, and gives 0 for anything absent or not a number. The
// conditional yields a temporary, which the reference keeps alive to the end of the function.
int Count(const Json& j, const char* a, const char* b = nullptr) {
    if (!j.is_object() || !j.contains(a)) return 0;
    const Json& v = b ? (j[a].is_object() && j[a].contains(b) ? j[a][b] : Json()) : j[a];
    return v.is_number() ? v.get<int>() : 0;
}

}  // namespace

// A dash means the route did not carry the field at all. For the two identifier fields the total
// is followed by its parts: 5 sent, 3 of them zero and 2 device, reads "5 (3 all-zero, 2 device
// id)". Parts that are 0 are left out.
std::string LedgerCell(const Json& fields, const std::string& field) {
    if (!fields.is_object() || !fields.contains(field)) return "-";
    const Json& c = fields[field];
    std::string text = std::to_string(c.value("sent", 0));
    if (field == "idfa" || field == "tracking_idfa") {
        std::string detail;
        if (c.value("zero", 0)) detail += std::to_string(c.value("zero", 0)) + " all-zero";
        if (c.value("device", 0))
            detail += (detail.empty() ? "" : ", ") + std::to_string(c.value("device", 0)) + " device id";
        if (c.value("other", 0))
            detail += (detail.empty() ? "" : ", ") + std::to_string(c.value("other", 0)) + " other";
        if (!detail.empty()) text += " (" + detail + ")";
    }
    return text;
}

// Adds the sessions up into totals, not means; PrintPopulationPrivacy divides by the session
// count. A population without sessions gives an empty object.
Json ConsentGroups(const Json& population) {
    Json groups = Json::object();
    if (!population.contains("sessions")) return groups;
    for (const auto& s : population["sessions"]) {
        const Json privacy = s.value("privacy", Json::object());
        // A session without a privacy section is counted as "popup accepted".
        const std::string name = privacy.value("group", "popup accepted");
        Json& g = groups[name];
        // Indexing has just created a null for a new group; it gets its zeros here so that the
        // additions below can read numbers.
        if (g.is_null()) {
            g = {{"sessions", 0},
                 {"adsShown", {{"house", 0}, {"mediation", 0}}},
                 {"analyticsEvents", {{"collected", 0}, {"notCollected", 0}, {"beforeAnySwitch", 0}}},
                 {"fennDisplayEvents", 0},
                 {"revenue", 0.0},
                 {"requests", Json::array()}};
        }
        g["sessions"] = g["sessions"].get<int>() + 1;
        for (const char* k : {"house", "mediation"})
            g["adsShown"][k] = g["adsShown"][k].get<int>() + Count(s, "split", k);
        for (const char* k : {"collected", "notCollected", "beforeAnySwitch"})
            g["analyticsEvents"][k] = g["analyticsEvents"][k].get<int>() + Count(privacy, "analyticsEvents", k);
        g["fennDisplayEvents"] = g["fennDisplayEvents"].get<int>() + Count(s, "fenn", "events");
        if (s.contains("revenue") && s["revenue"].contains("session"))
            g["revenue"] = g["revenue"].get<double>() + s["revenue"]["session"].get<double>();
        if (privacy.contains("requests")) AddRows(g["requests"], privacy["requests"]);
    }
    // Rounds once, after all additions, so rounding errors don't pile up per session. It also
    // removes the noise of binary sums: 0.1 + 0.2 becomes 0.3.
    for (auto& [name, g] : groups.items()) g["revenue"] = std::round(g["revenue"].get<double>() * 1e6) / 1e6;
    return groups;
}

namespace {

// The ledger rows that carry personal fields, one line each.
void PrintLedger(std::FILE* out, const Json& rows, const char* indent) {
    // The column widths here must match those of the rows printed below.
    std::fprintf(out, "%s%-38s %8s  %-26s %-26s %12s %12s %9s %7s\n", indent, "route (analytics consent)", "requests",
                 "idfa", "tracking_idfa", "appsflyer_id", "app instance", "language", "region");
    int others = 0, otherRequests = 0;
    for (const auto& r : rows) {
        const Json& f = r["fields"];
        // Rows without any of the fields are only counted, and the last line reports them together
        // so that no request goes missing from the table.
        if (f.empty()) {
            ++others;
            otherRequests += r.value("requests", 0);
            continue;
        }
        const std::string route = r["route"].get<std::string>() + " (" + r["analytics"].get<std::string>() + ")";
        std::fprintf(out, "%s%-38s %8d  %-26s %-26s %12s %12s %9s %7s\n", indent, route.c_str(), r.value("requests", 0),
                     LedgerCell(f, "idfa").c_str(), LedgerCell(f, "tracking_idfa").c_str(),
                     LedgerCell(f, "appsflyer_id").c_str(), LedgerCell(f, "app_instance_id").c_str(),
                     LedgerCell(f, "device_language").c_str(), LedgerCell(f, "device_region").c_str());
    }
    std::fprintf(out, "%s%d request(s) on %d other route/consent row(s) carried none of these fields\n", indent,
                 otherRequests, others);
}

}  // namespace

// Prints nothing for a session without a privacy section. When the section is there,
// "consentAtEnd" and "requests" must be too, as Summary writes them.
void PrintSessionPrivacy(std::FILE* out, const Json& s) {
    if (!s.contains("privacy")) return;
    const Json& p = s["privacy"];
    std::fprintf(out, "  consent           %s; at the end analytics %s, advertising identifier %s\n",
                 p.value("group", "").c_str(), p["consentAtEnd"].value("analytics", "").c_str(),
                 p["consentAtEnd"].value("advertisingId", "").c_str());
    std::fprintf(out, "  analytics events  %d collected, %d with collection off, %d before collection was switched\n",
                 Count(p, "analyticsEvents", "collected"), Count(p, "analyticsEvents", "notCollected"),
                 Count(p, "analyticsEvents", "beforeAnySwitch"));
    std::fprintf(out, "  privacy ledger\n");
    PrintLedger(out, p["requests"], "    ");
}

void PrintPopulationPrivacy(std::FILE* out, const Json& population) {
    const Json groups = ConsentGroups(population);
    for (auto& [name, g] : groups.items()) {
        // The minimum of 1 guards the divisions below.
        const int n = std::max(1, g["sessions"].get<int>());
        // "Not collected" joins the events logged with collection off and those logged before any
        // switch. The totals are read as double so that the means keep their fraction: 3 ads in 2
        // sessions print as 1.5.
        std::fprintf(
            out,
            "  consent group     %s: %d session(s); per session %.1f house / %.1f mediation ads, %.1f analytics "
            "events collected, %.1f not, %.1f Fenn display events, %.4f USD\n",
            name.c_str(), g["sessions"].get<int>(), g["adsShown"]["house"].get<double>() / n,
            g["adsShown"]["mediation"].get<double>() / n, g["analyticsEvents"]["collected"].get<double>() / n,
            (g["analyticsEvents"]["notCollected"].get<double>() +
             g["analyticsEvents"]["beforeAnySwitch"].get<double>()) /
                n,
            g["fennDisplayEvents"].get<double>() / n, g["revenue"].get<double>() / n);
        PrintLedger(out, g["requests"], "    ");
    }
}

}  // namespace tussle_sim
