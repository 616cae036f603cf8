/*
 * Adds up ad revenue, reports the thresholds it passes, and delivers impression records to a
 * collection server through a stored queue. Initialize must run first: it restores revenue and
 * queue from the preferences and settles the address and HTTP client that sending uses.
 * TrackImpression then updates the revenue state, builds a JSON record, appends it, saves and
 * calls StartSending. A single routine, guarded by impressionSending_, posts the front record,
 * removes it after a 2xx answer and otherwise waits and tries again. The queue holds finished JSON
 * texts, so saving it is mere concatenation.
 */
#include <velmora/facade/ad_impression_tracker.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <limits>

#include <velmora/facade/orbis.h>
#include <velmora/facade/vendor_sdks.h>
#include <velmora/logging/log.h>
#include <velmora/platform/engine/engine.h>
#include <velmora/platform/engine/preferences.h>
#include <velmora/platform/http/http_client.h>
#include <velmora/platform/http/http_client_factory.h>
#include <velmora/registry/core.h>
#include <velmora/remote/firebase_remote_config_service.h>
#include <velmora/remote/firebase_service.h>
#include <velmora/support/number_text.h>
#include <velmora/support/sdk_observer.h>

namespace velmora::facade {
namespace {

// A record's send that did not go through, for the SDK's observers.
void RecordFailure(BackendAnswer answer, bool retried, bool loggedAsError) {
    sdk_observation::Notify([&](ISdkObserver& o) {
        o.OnBackendFailure({BackendFailure::Request::ImpressionRecord, answer, 1, 1, retried, loggedAsError});
    });
}

using logging::Log;
using nlohmann::json;
namespace http = platform::http;

// Holds the client set through UseHttpClient, or null. Initialize copies it into http_, so a
// client set later has no effect on a tracker that is already initialized.
std::shared_ptr<http::HttpClient>& SharedClient() {
    static std::shared_ptr<http::HttpClient> client;
    return client;
}

// std::to_chars without a precision gives the shortest text that reads back as the same double,
// whatever the locale: 0.1 becomes "0.1". The stored revenue and the milestone event names both
// depend on this.
std::string NumberText(double value) {
    char buffer[64];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    return ec == std::errc() ? std::string(buffer, end) : std::string("0");
}

// Trims white space, drops one leading plus sign, then demands that the whole remaining text is a
// finite number. " +1.5 " gives 1.5, while "1.5x" and blank text give nullopt.
std::optional<double> ParseNumber(std::string text) {
    auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return std::nullopt;
    text = text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
    if (!text.empty() && text.front() == '+') text.erase(0, 1);
    double value = 0;
    auto [end, ec] = ParseNumberText(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

std::string UnixSeconds() {
    using namespace std::chrono;
    return std::to_string(duration_cast<seconds>(system_clock::now().time_since_epoch()).count());
}

// Converts nested records by recursion. NaN and infinity become null because JSON has no way to
// write them.
json ToJson(const platform::vendor::ImpressionValue& value) {
    using Kind = platform::vendor::ImpressionValue::Kind;
    switch (value.GetKind()) {
        case Kind::Null: return nullptr;
        case Kind::Boolean: return value.Boolean();
        case Kind::Integer: return value.Integer();
        case Kind::Number: return std::isfinite(value.Number()) ? json(value.Number()) : json(nullptr);
        case Kind::Text: return value.Text();
        case Kind::Record: {
            json record = json::object();
            for (const auto& [key, field] : value.Fields()) record[key] = ToJson(field);
            return record;
        }
    }
    return nullptr;
}

// Compact output. The replace handler substitutes invalid UTF-8 bytes; the default handler would
// throw out of TrackImpression on a badly encoded field.
std::string Dump(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

std::string Upper(std::string s) {
    // The unsigned char parameter matters: std::toupper has undefined behaviour for negative char
    // values.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return s;
}

// Null when there is no engine, so each caller checks the result before using it.
platform::engine::Preferences* Prefs() {
    auto* engine = platform::engine::Engine::Instance();
    return engine ? &engine->Prefs() : nullptr;
}

}  // namespace

Event<double>& AdImpressionTracker::LifetimeRevenueUpdated() {
    static Event<double> event;
    return event;
}

void AdImpressionTracker::UseHttpClient(std::shared_ptr<http::HttpClient> client) {
    SharedClient() = std::move(client);
}

// Takes the authority, the text between the scheme and the first '/', '?' or '#', and judges only
// that. Plain http needs the exact loopback address, alone or followed by a colon and one to five
// digits. Comparing the whole authority rejects a host name that merely begins with the loopback
// digits.
bool AdImpressionTracker::IsAcceptableServerUrl(const std::string& url) {
    auto authorityOf = [&](std::size_t start) {
        const auto end = url.find_first_of("/?#", start);
        return url.substr(start, end == std::string::npos ? std::string::npos : end - start);
    };
    if (url.find_first_of(" \t\r\n") != std::string::npos) return false;
    if (url.rfind("https://", 0) == 0) return !authorityOf(8).empty();
    if (url.rfind("http://", 0) != 0) return false;
    const std::string authority = authorityOf(7);
    if (authority == "127.0.0.1") return true;
    if (authority.rfind("127.0.0.1:", 0) != 0) return false;
    const std::string port = authority.substr(10);
    return !port.empty() && port.size() <= 5 && std::all_of(port.begin(), port.end(), ::isdigit);
}

// The order matters: the social step is derived from the restored revenue, and StartSending comes
// last because the routine uses serverUrl_, http_ and the restored list. actualFloor_ is not
// derived here, so on a new tracker the first impression with revenue walks through the floors
// already passed and leaves repeats to LogEventOnce.
void AdImpressionTracker::Initialize() {
    auto* prefs = Prefs();
    lifetimeRevenue_ = 0;
    if (prefs && prefs->HasKey(kLifetimeRevenueKey)) {
        if (auto stored = ParseNumber(prefs->GetString(kLifetimeRevenueKey)); stored && *stored >= 0)
            lifetimeRevenue_ = *stored;
    }
    // Finds the index of the highest step already reached, so that TrackImpression does not report
    // it again. A stored revenue of 0.35 passes 0, 0.1, 0.2 and 0.3, which gives index 3.
    actualFbFloor_ = 0;
    for (std::size_t i = 0; i < fbImpressionFloors_.size() && lifetimeRevenue_ >= fbImpressionFloors_[i]; ++i)
        actualFbFloor_ = static_cast<int>(i);

    // Trailing slashes are cut because the request paths begin with one. A value made only of
    // slashes ends up empty and selects the default.
    std::string configured = Orbis::GetLocalParameter(kServerUrlKey);
    while (!configured.empty() && configured.back() == '/') configured.pop_back();
    if (configured.empty()) {
        serverUrl_ = kDefaultServerUrl;
    } else if (!IsAcceptableServerUrl(configured)) {
        Log::ErrorFormat(
            "AdImpressionTracker :: Initialize :: {0} refused (https, or http on 127.0.0.1 only); "
            "using {1}",
            configured, kDefaultServerUrl);
        serverUrl_ = kDefaultServerUrl;
    } else {
        serverUrl_ = configured;
    }
    http_ = SharedClient();
    if (!http_) http_ = http::HttpClientFactory::Shared();

    RestoreList();
    StartSending();
}

// Unparsable or non-array text leaves the queue empty, and array entries that are not objects are
// skipped. The stored text itself stays untouched until the next StoreList.
void AdImpressionTracker::RestoreList() {
    impressionList_.clear();
    auto* prefs = Prefs();
    if (!prefs || !prefs->HasKey(kImpressionListKey)) return;
    try {
        json stored = json::parse(prefs->GetString(kImpressionListKey));
        if (!stored.is_array()) return;
        for (const auto& record : stored)
            if (record.is_object()) impressionList_.push_back(Dump(record));
    } catch (const std::exception& e) {
        Log::Error(
            std::string("AdImpressionTracker :: DeserializeImpressions :: Can't Deserialize impression list :: ") +
            e.what());
        impressionList_.clear();
    }
}

// Relies on each queue entry being valid JSON already, since the texts are joined without
// checking. An empty queue deletes the key. Saving also writes out the lifetime revenue that
// TrackImpression set just before.
void AdImpressionTracker::StoreList(bool save) {
    auto* prefs = Prefs();
    if (!prefs) return;
    if (impressionList_.empty()) {
        prefs->DeleteKey(kImpressionListKey);
    } else {
        // Brackets and commas add one more character than there are records: three records need
        // two brackets and two commas, four in all.
        std::size_t size = impressionList_.size() + 1;
        for (const auto& record : impressionList_) size += record.size();
        std::string text;
        text.reserve(size);
        text += '[';
        for (std::size_t i = 0; i < impressionList_.size(); ++i) {
            if (i) text += ',';
            text += impressionList_[i];
        }
        text += ']';
        prefs->SetString(kImpressionListKey, text);
    }
    if (save) prefs->Save();
}

void AdImpressionTracker::TrackImpression(const Record& impression, const std::string& adMediation,
                                          std::optional<double> revenue) {
    // A NaN would stick in the running sum for good, and a negative amount would pull it back
    // below floors already reported. Zero is accepted and still raises the event.
    if (revenue && (!std::isfinite(*revenue) || *revenue < 0)) {
        Log::WarningFormat("AdImpressionTracker :: TrackImpression :: revenue {0} ignored", NumberText(*revenue));
        revenue.reset();
    }
    if (revenue) {
        lifetimeRevenue_ += *revenue;
        // Raised before the floors move, so a handler reading ActualFloor() or ActualFbFloor()
        // still gets the earlier values.
        LifetimeRevenueUpdated().Raise(lifetimeRevenue_);
        auto analytics = registry::Core::GetService<remote::IFirebaseService>();
        // One impression can pass several floors. Going from 0.15 to 0.35 with actualFloor_ at 1
        // logs the events for 0.2 and 0.3 and leaves it at 3. The comparison is strict here,
        // whereas the social steps below also count an exact hit.
        while (actualFloor_ < static_cast<int>(revenueFloors_.size()) &&
               lifetimeRevenue_ > revenueFloors_[static_cast<std::size_t>(actualFloor_)]) {
            const double floor = revenueFloors_[static_cast<std::size_t>(actualFloor_)];
            actualFloor_ += 1;
            if (analytics) {
                std::string name = NumberText(floor);
                // Firebase event names allow only letters, digits and underscores, so 0.5 becomes
                // "0_5".
                std::replace(name.begin(), name.end(), '.', '_');
                analytics->LogEventOnce("ad_revenue_over_" + name);
            }
        }
        if (auto* prefs = Prefs()) prefs->SetString(kLifetimeRevenueKey, NumberText(lifetimeRevenue_));

        auto remoteConfig = registry::Core::GetService<remote::IFirebaseRemoteConfigService>();
        // Until the remote configuration has loaded, actualFbFloor_ stays where it is, and a later
        // impression with revenue in the same run catches up on the steps passed meanwhile.
        if (remoteConfig && remoteConfig->IsRemoteConfigLoaded()) {
            auto social = Orbis::GetSocialSdk();
            for (std::size_t index = static_cast<std::size_t>(actualFbFloor_) + 1;
                 index < fbImpressionFloors_.size() && lifetimeRevenue_ >= fbImpressionFloors_[index]; ++index) {
                actualFbFloor_ = static_cast<int>(index);
                // The step names carry actualFloor; dashboards read them as they are.
                if (actualFbFloor_ < MaxFbEventFloor)
                    social->LogAppEvent("ad_revenue_0_" + std::to_string(actualFloor_) + "0_usd", {});
                // Steps lie 0.1 apart, and each one passed logs its own 0.1 purchase: moving from
                // 0.05 to 0.35 logs three. Purchases continue through index 10, while the app
                // events above stop after index 5.
                if (Upper(Orbis::GetRemoteParameter("FB_TRACKING_IMPRESSION")) == "TRUE" && social->IsInitialized())
                    social->LogPurchase(0.1, "USD");
            }
        }
    }

    json record = json::object();
    for (const auto& [key, value] : impression) record[key] = ToJson(value);
    // Written after the SDK's fields, so these values win over any field of the same name.
    record["ad_mediation"] = adMediation;
    record["app_id"] = Orbis::GetAppId();
    record["appsflyer_id"] = VendorSdks::Attribution()->DeviceId();
    record["server_version"] = ServerVersion;
    record["event_timestamp"] = UnixSeconds();
    impressionList_.push_back(Dump(record));
    StoreList(true);
    StartSending();
}

// The flag goes up before StartRoutine because the routine clears it when the queue is empty;
// setting it afterwards could overwrite that and block later sends. A loop already running needs
// no restart, as it checks the queue again after each record.
void AdImpressionTracker::StartSending() {
    if (impressionSending_ || IsDestroyed()) return;
    impressionSending_ = true;
    if (!StartRoutine(SendImpressions())) impressionSending_ = false;
}

void AdImpressionTracker::OnDestroyed() { impressionSending_ = false; }

// The front record stays queued while its request is awaited. New impressions are only appended,
// so the entry erased afterwards is the one that was sent; code that changed the front during a
// wait would break this.
Routine AdImpressionTracker::SendImpressions() {
    impressionSending_ = true;
    while (!impressionList_.empty()) {
        json record;
        try {
            record = json::parse(impressionList_.front());
        } catch (const std::exception&) {
            record = nullptr;
        }
        // A record that cannot be read would never leave the front, so it is dropped to let the
        // ones behind it through.
        if (!record.is_object()) {
            Log::Error("AdImpressionTracker :: SendingImpressionData :: unreadable record dropped");
            impressionList_.erase(impressionList_.begin());
            StoreList(true);
            continue;
        }
        // Set on the parsed copy only, so each retry carries a fresh time while event_timestamp
        // keeps the time of tracking.
        record["request_timestamp"] = UnixSeconds();
        // The contains test comes first because operator[] on a mutable JSON object inserts a
        // missing key as null, which would then be posted.
        const bool legacy = record.contains("ad_mediation") && record["ad_mediation"] == "MoPub";
        const std::string path = std::string(legacy ? "/send-data/" : "/send-data/ironsource/") + ServerVersion;
        auto request = http::HttpClientFactory::MakePost(http::RequestKind::Tracking, serverUrl_ + path, Dump(record),
                                                         "application/json");
        // A followed redirect would turn the POST into a GET and its 200 would drop an undelivered record.
        request.followRedirects = false;

        requestInFlight_ = true;
        http::HttpResponse response = co_await http_->Send(std::move(request));
        requestInFlight_ = false;

        if (!response.IsSuccess()) {
            // The cube gives waits of 1, 8, 27 and 64 seconds for successive failures. The whole
            // queue waits with the front record, and the count returns to zero at the next 2xx
            // answer.
            failCount_ += 1;
            RecordFailure(http::AnswerOf(response), true, false);
            if (!response.HasTransportError())
                sdk_observation::Notify([&](ISdkObserver& o) { o.OnImpressionRecordRefused(response.statusCode); });
            if (response.HasTransportError())
                Log::WarningFormat("AdImpressionTracker :: SendingImpressionData :: {0} :: retry in {1} s",
                                   response.errorMessage, NumberText(std::pow(failCount_, 3.0)));
            else
                Log::WarningFormat("AdImpressionTracker :: SendingImpressionData :: HTTP {0} :: retry in {1} s",
                                   response.statusCode, NumberText(std::pow(failCount_, 3.0)));
            co_await WaitForSeconds(std::pow(static_cast<double>(failCount_), 3.0));
            continue;
        }
        failCount_ = 0;
        // From here on the record counts as delivered. A status other than "ok" or an unreadable
        // body is reported and logged, yet the record is still removed below and not sent again.
        try {
            json answer = json::parse(response.body);
            if (!answer.is_object() || !answer.contains("status"))
                throw std::runtime_error("no \"status\" in the answer");
            if (answer["status"] != "ok") {
                std::string message;
                if (answer.contains("message"))
                    message = answer["message"].is_string() ? answer["message"].get<std::string>()
                                                            : Dump(answer["message"]);
                RecordFailure({BackendAnswer::Kind::HttpStatus, response.statusCode, "status " + message}, false, true);
                Log::Error("AdImpressionTracker :: SendingImpressionData :: Server Error :: " + message);
            } else {
                sdk_observation::Notify([](ISdkObserver& o) { o.OnImpressionRecordPosted(); });
                Log::Info("AdImpressionTracker :: SendingImpressionData :: OK");
            }
        } catch (const std::exception& e) {
            RecordFailure({BackendAnswer::Kind::Garbage, response.statusCode, e.what()}, false, true);
            Log::Error(
                std::string("AdImpressionTracker :: SendingImpressionData :: Can't Deserialize server response :: ") +
                e.what());
        }
        impressionList_.erase(impressionList_.begin());
        StoreList(true);
    }
    impressionSending_ = false;
}

}  // namespace velmora::facade
