#pragma once
// The privacy ledger: every request the embedded backend receives, by route
// and by the personal fields it carries ("idfa", "tracking_idfa",
// "appsflyer_id", the app instance id, "device_language", "device_region"),
// kept apart by the player's analytics consent at the moment it arrived (the
// advertising-identifier consent follows the device setting, the same for
// the whole session: the player's consent group says it).
//
// An identifier field is classed by its value: the all-zero identifier, the
// device's advertising identifier, or something else. The device's
// identifier and the app instance id are also looked for anywhere in a
// request (path, query, body), so a leak under another key shows too.
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace tussle_sim {

inline constexpr const char* kZeroAdvertisingId = "00000000-0000-0000-0000-000000000000";

class PrivacyLedger {
public:
    // What the device would give away: its advertising identifier and the
    // analytics app instance id (main thread, before the backend starts).
    void SetDeviceValues(std::string advertisingId, std::string appInstanceId);
    // The analytics consent from now on: "granted", "denied" or "unknown". Any thread.
    void SetAnalyticsConsent(std::string analytics);
    // One request (a backend thread; recorded before it is answered).
    void Record(const std::string& method, const std::string& path,
                const std::multimap<std::string, std::string>& query, const std::string& body);

    // [{"route", "analytics", "requests", "fields": {key: {"sent", "zero", "device", "other"}}}]
    // sorted by route and consent; fields that never came are left out.
    nlohmann::json ToJson() const;

    // "POST /api/event", "GET /cdn/*": the route a request belongs to.
    static std::string Route(const std::string& method, const std::string& path);

private:
    struct FieldCount {
        int sent = 0, zero = 0, device = 0, other = 0;
    };
    struct Row {
        int requests = 0;
        std::map<std::string, FieldCount> fields;
    };
    mutable std::mutex m_;
    std::string advertisingId_, appInstanceId_;
    std::string analytics_ = "unknown";
    // (route, analytics) -> counts
    std::map<std::pair<std::string, std::string>, Row> rows_;
};

class Backend;
// Every request the backend receives goes into the ledger, before it is
// answered. Before Start().
void RecordRequests(Backend& backend, PrivacyLedger& ledger);

// The personal fields of the ledger, in the order the tables show them.
const std::vector<std::string>& LedgerFields();

}  // namespace tussle_sim
