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

    // False when no port could be bound.
    bool Start();
    void Stop();
    // "http://127.0.0.1:<port>"
    std::string BaseUrl() const;
    // Requests answered so far for a path.
    int Served(const std::string& path) const;
    // What GET /remote-config answers ("{}" until set). Any thread.
    void SetRemoteTable(std::string json);
    // GET /remote-config answers 503 (a drill). Any thread.
    void SetRemoteTableDown(bool down);
    // Hostile answers of the backend's own routes (remote, probe, creative). Before Start().
    void SetHostile(const HostileProfile& profile);
    // Sees every request (with its body) before it is answered; a server thread. Before Start().
    void ObserveRequests(std::function<void(const httplib::Request&)> observer);
    // For more routes, added before Start().
    httplib::Server& Server() { return *server_; }

private:
    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    int port_ = 0;
    struct Counts;
    std::unique_ptr<Counts> counts_;
    std::unique_ptr<HostileAnswers> hostile_;
};

// The game's logo as a PNG (2x2).
const std::string& LogoPng();

}  // namespace tussle_sim
