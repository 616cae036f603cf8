#pragma once
// Records every paid ad impression: the lifetime ad revenue with its
// once-only analytics milestones and social revenue steps, and a durable
// queue of impression records posted one at a time, oldest first, to the
// publisher's impression-collection server.
//
// The queue lives in the preference store ("MP_IMP_LIST", a JSON array)
// and is saved to disk at every change, so a record is neither lost nor,
// once delivered, sent again after the process is killed. A failed send
// (transport error, or any answer outside 2xx, redirects included) is
// retried after failCount^3 seconds of game time.
//
// The server address is the local property "impression_server_url" (https;
// plain http only for 127.0.0.1), default kDefaultServerUrl.
//
// Main thread; the send loop is a routine on this component.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <velmora/platform/engine/scene_object.h>
#include <velmora/platform/vendor/ad_mediation_sdk.h>
#include <velmora/support/event.h>

namespace velmora::platform::http {
class HttpClient;
}

namespace velmora::facade {

class AdImpressionTracker : public platform::engine::Behaviour {
public:
    static constexpr const char* ServerVersion = "v1";
    static constexpr int MaxFbEventFloor = 6;
    static constexpr const char* kServerUrlKey = "impression_server_url";
    static constexpr const char* kDefaultServerUrl = "https://impressions.marlowbyte.com";
    static constexpr const char* kLifetimeRevenueKey = "HC_LIFETIME_REVENUE";
    static constexpr const char* kImpressionListKey = "MP_IMP_LIST";

    // The SDK's fields with their kinds; they reach the server as JSON of the same kinds.
    using Record = platform::vendor::ImpressionRecord;

    // Restores the revenue and the pending list, starts sending.
    void Initialize();
    // Adds the fields of this tracker to `impression` and queues it. A
    // revenue that is absent, NaN, infinite or negative changes no revenue
    // state; the record is queued all the same.
    void TrackImpression(const Record& impression, const std::string& adMediation, std::optional<double> revenue);

    double LifetimeRevenue() const { return lifetimeRevenue_; }
    int ActualFloor() const { return actualFloor_; }
    int ActualFbFloor() const { return actualFbFloor_; }
    float FailCount() const { return failCount_; }
    bool IsSending() const { return impressionSending_; }
    // A record is on the wire now.
    bool IsRequestInFlight() const { return requestInFlight_; }
    std::size_t PendingCount() const { return impressionList_.size(); }
    // The pending records as JSON object texts, oldest first.
    const std::vector<std::string>& PendingRecords() const { return impressionList_; }
    // Where records go (resolved from the local configuration at Initialize).
    const std::string& ServerUrl() const { return serverUrl_; }

    // Raised with the lifetime revenue after each impression (the
    // conversion-value reporter listens).
    static Event<double>& LifetimeRevenueUpdated();
    // The HTTP client for the records; default the services' shared one (HttpClientFactory).
    static void UseHttpClient(std::shared_ptr<platform::http::HttpClient> client);
    // Checks an address for the server: https, or http on 127.0.0.1.
    static bool IsAcceptableServerUrl(const std::string& url);

protected:
    void OnDestroyed() override;

private:
    Routine SendImpressions();
    void StartSending();
    void StoreList(bool save);
    void RestoreList();

    float failCount_ = 0;
    bool impressionSending_ = false;
    std::vector<std::string> impressionList_;
    std::vector<double> revenueFloors_{0.1, 0.2, 0.3, 0.4, 0.5, 1, 2};
    int actualFloor_ = 0;
    std::vector<double> fbImpressionFloors_{0, 0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9, 1};
    int actualFbFloor_ = 0;
    double lifetimeRevenue_ = 0;
    bool requestInFlight_ = false;
    std::string serverUrl_;
    std::shared_ptr<platform::http::HttpClient> http_;
};

}  // namespace velmora::facade
