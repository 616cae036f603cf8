/*
 * Counts the personal fields that requests carry, in rows keyed by route and by the consent text
 * in force when Record runs. RecordRequests connects it to the backend's observer. Record first
 * classes the values found under known keys, then searches the request text for the two device
 * identifiers. Those must be set before requests arrive, since rows already counted are not
 * classed again. One mutex guards identifiers, consent and rows.
 */
#include "ledger.h"

#include <httplib.h>

#include <utility>

#include "backend.h"

namespace tussle_sim {

const std::vector<std::string>& LedgerFields() {
    // Record has its own list of keys, so a name added here gets no counts until Record fills it
    // too.
    static const std::vector<std::string> fields{
        "idfa",          "tracking_idfa",        "appsflyer_id", "app_instance_id", "device_language",
        "device_region", "device_advertising_id"};
    return fields;
}

void PrivacyLedger::SetDeviceValues(std::string advertisingId, std::string appInstanceId) {
    std::lock_guard lock(m_);
    advertisingId_ = std::move(advertisingId);
    appInstanceId_ = std::move(appInstanceId);
}

void PrivacyLedger::SetAnalyticsConsent(std::string analytics) {
    std::lock_guard lock(m_);
    analytics_ = std::move(analytics);
}

std::string PrivacyLedger::Route(const std::string& method, const std::string& path) {
    static const char* const fixed[] = {"/api/queue",     "/api/event", "/send-data/ironsource/v1", "/send-data/v1",
                                        "/remote-config", "/probe",     "/test/banner.html"};
    for (const char* f : fixed)
        if (path == f) return method + " " + path;
    // Creatives, trackers and redirects by their first segment.
    const std::size_t second = path.find('/', 1);
    return method + " " + (second == std::string::npos ? path : path.substr(0, second) + "/*");
}

namespace {

// Every string value under `key` anywhere in the document.
void Collect(const nlohmann::json& j, const std::string& key, std::vector<const nlohmann::json*>& out) {
    if (j.is_object()) {
        for (auto it = j.begin(); it != j.end(); ++it) {
            if (it.key() == key) out.push_back(&it.value());
            // A matching value is searched as well, so the same key nested inside it is also
            // found.
            Collect(it.value(), key, out);
        }
    } else if (j.is_array()) {
        for (const auto& v : j) Collect(v, key, out);
    }
}

}  // namespace

void PrivacyLedger::Record(const std::string& method, const std::string& path,
                           const std::multimap<std::string, std::string>& query, const std::string& body) {
    // Parsed before taking the lock, so a large body does not hold up other threads. An empty or
    // non-JSON body is discarded without throwing; the query is still classed.
    const auto document = nlohmann::json::parse(body, nullptr, false);
    std::lock_guard lock(m_);
    Row& row = rows_[std::make_pair(Route(method, path), analytics_)];
    ++row.requests;
    auto classify = [&](FieldCount& c, const std::string& value) {
        ++c.sent;
        if (value == kZeroAdvertisingId)
            ++c.zero;
        else if (!advertisingId_.empty() && value == advertisingId_)
            ++c.device;
        else
            ++c.other;
    };
    for (const char* key : {"idfa", "tracking_idfa", "appsflyer_id", "device_language", "device_region"}) {
        std::vector<const nlohmann::json*> values;
        if (!document.is_discarded()) Collect(document, key, values);
        // Each occurrence counts, so `sent` can exceed the requests. A value that is not text is
        // classed by its JSON form, the number 5 as "5".
        for (const auto* v : values) classify(row.fields[key], v->is_string() ? v->get<std::string>() : v->dump());
        for (auto [it, end] = query.equal_range(key); it != end; ++it) classify(row.fields[key], it->second);
    }
    // Values that must not travel under any other name either.
    std::string everything = path + "\n" + body;
    for (const auto& [k, v] : query) everything += "\n" + k + "=" + v;
    // Searching for an empty text would match every request, hence the guard. A hit counts once,
    // however often the identifier appears.
    if (!appInstanceId_.empty() && everything.find(appInstanceId_) != std::string::npos) {
        auto& c = row.fields["app_instance_id"];
        ++c.sent;
        ++c.device;
    }
    // The advertising identifier sent as "idfa" counts in both places: there as `device`, and
    // here.
    if (!advertisingId_.empty() && everything.find(advertisingId_) != std::string::npos) {
        auto& c = row.fields["device_advertising_id"];
        ++c.sent;
        ++c.device;
    }
}

void RecordRequests(Backend& backend, PrivacyLedger& ledger) {
    // The observer holds a reference, so the ledger must outlive the backend's use of it.
    backend.ObserveRequests(
        [&ledger](const httplib::Request& req) { ledger.Record(req.method, req.path, req.params, req.body); });
}

nlohmann::json PrivacyLedger::ToJson() const {
    // Held for the whole copy, so that all rows show the same moment.
    std::lock_guard lock(m_);
    nlohmann::json rows = nlohmann::json::array();
    for (const auto& [key, row] : rows_) {
        nlohmann::json fields = nlohmann::json::object();
        for (const auto& [name, c] : row.fields)
            fields[name] = {{"sent", c.sent}, {"zero", c.zero}, {"device", c.device}, {"other", c.other}};
        rows.push_back(
            {{"route", key.first}, {"analytics", key.second}, {"requests", row.requests}, {"fields", fields}});
    }
    return rows;
}

}  // namespace tussle_sim
