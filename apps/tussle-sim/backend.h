#pragma once
// The simulator's embedded publisher backend: an HTTP server on 127.0.0.1
// (ephemeral port) serving the routes the SDK calls. Today: the creative and
// asset files (GET /assets/<name>), the connectivity probe (GET /probe) and
// the remote table (GET /remote-config, a JSON object of strings).
// Started before the engine, stopped at the end of the run.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "hostile.h"

namespace httplib {
class Server;
struct Request;
}

namespace tussle_sim {

class Backend {
public:
    Backend();
    ~Backend();
    Backend(const Backend&) = delete;
    Backend& operator=(const Backend&) = delete;

    // False when no port could be bound. `port` 0: an ephemeral one; else
    // that one (the sessions of a drill keep their addresses).
    bool Start(int port = 0);
    void Stop();
    // "http://127.0.0.1:<port>"
    std::string BaseUrl() const;
    // Requests answered so far for a path.
    int Served(const std::string& path) const;
    // What GET /remote-config answers ("{}" until set). Any thread.
    void SetRemoteTable(std::string json);
    // GET /remote-config answers 503 (a drill). Any thread.
    void SetRemoteTableDown(bool down);
    // A new permanent patch at every fetch of the remote table: its
    // CORE_CONFIG_DIFF gets a project id of its own (a drill). Any thread.
    void SetVaryDiff(bool vary);
    // Hostile answers of the backend's own routes (remote, probe, creative); its
    // `seconds` is also how long answers marked slow are held. Before Start().
    void SetHostile(const HostileProfile& profile);
    // Sees every request (with its body) before it is answered; a server thread. Before Start().
    // Observers add up.
    void ObserveRequests(std::function<void(const httplib::Request&)> observer);
    // Appends a JSON line for each request to `path` ({"t", "method", "path",
    // "outcome", "id"}; t in wall seconds) and one with the outcome
    // "answered" once its answer is written. The outcome is "ok" or what a
    // hostile answer did; a held (slow) answer gets "in-flight" as it
    // arrives and "ok" when the hold ends; "id" names the record of a collection post (its
    // "id", "impression_id" or "record_id" field, else a hash of the body
    // without its request time). False when the file cannot be opened. Before Start().
    bool LogRequests(const std::string& path);
    // For more routes, added before Start().
    httplib::Server& Server() { return *server_; }

private:
    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    int port_ = 0;
    struct Counts;
    std::unique_ptr<Counts> counts_;
    std::unique_ptr<HostileAnswers> hostile_;
    struct Observers;
    std::shared_ptr<Observers> observers_;
};

// The game's logo as a PNG (2x2).
const std::string& LogoPng();

}  // namespace tussle_sim
