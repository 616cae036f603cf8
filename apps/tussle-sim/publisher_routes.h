#pragma once
// The publisher's routes of the embedded backend: the Fenn queue and display
// events, impression collection, the banner host page, creatives, impression
// tracking and click redirects. Everything the SDK sends is counted, and a
// backend profile turns parts of it into failures for drills and tests.
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "hostile.h"

namespace httplib {
class Server;
}

namespace tussle_sim {

// Which parts of the backend fail. Read from a small JSON file
// ({"fennStatus": 500, "collectionDown": true, "remoteTableDown": true,
//   "hostile": {"mode": "trickle", "routes": ["impression"], "rate": 1, "seconds": 30, "bytes": 1000000},
//   "requestLog": "requests.jsonl", "varyDiff": true, "port": 0})
// or set by --fail and --hostile.
struct BackendProfile {
    int fennStatus = 0;            // 0: answer the queue; else this status for POST /api/queue
    bool collectionDown = false;   // /send-data/... answer 503
    bool remoteTableDown = false;  // /remote-config answers 503
    HostileProfile hostile;
    int port = 0;            // the backend's port on 127.0.0.1; 0: an ephemeral one
    bool varyDiff = false;   // a new CORE_CONFIG_DIFF project id at every remote table fetch
    std::string requestLog;  // a JSON line per request and answer (Backend::LogRequests); empty: none

    bool AnyFailure() const { return fennStatus != 0 || collectionDown || remoteTableDown || hostile.Active(); }
    std::string Describe() const;
};

// Reads a profile; false with `error` set to the reader's message.
bool ReadBackendProfile(const std::string& path, BackendProfile& out, std::string& error);
// "MODE" or "MODE:ROUTE,ROUTE" (--hostile); false with `error` set.
bool ParseHostileOption(const std::string& text, HostileProfile& out, std::string& error);

// What the backend saw (any thread).
struct BackendCounts {
    int queueRequests = 0;
    int queueFailuresServed = 0;
    int events = 0;
    std::map<std::string, int> eventsByPlacement;
    int collectionPosts = 0;
    int collectionRefused = 0;
    int impressionHits = 0;
    int clickHits = 0;
    int creativesServed = 0;
    int remoteTableRequests = 0;
    int remoteTableRefused = 0;
    int hostileAnswers = 0;
};

class PublisherRoutes {
public:
    explicit PublisherRoutes(BackendProfile profile);
    // Adds the routes. Call before the server listens; the catch-all GET goes last.
    void Install(httplib::Server& server);
    // The address the queue answer's creatives and trackers name (once the port is known).
    void SetBaseUrl(std::string baseUrl);
    BackendCounts Counts() const;
    // What the backend received since the last call, one line each
    // ("impression tracked: banner com.example.app"); for the timeline.
    std::vector<std::string> TakeNotes();
    const BackendProfile& Profile() const { return profile_; }
    // The queue answer for an app (exposed for tests).
    std::string QueueAnswer(const std::string& appId) const;
    std::string BaseUrl() const;

private:
    // True (counted, noted) when the request got the profile's hostile answer.
    bool Hostile(const std::string& route, httplib::Response& res);

    BackendProfile profile_;
    std::unique_ptr<HostileAnswers> hostile_;
    std::string base_;
    mutable std::mutex m_;
    BackendCounts counts_;
    std::vector<std::string> notes_;
};

}  // namespace tussle_sim
