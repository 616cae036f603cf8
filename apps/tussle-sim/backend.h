#pragma once
// The simulator's embedded publisher backend on 127.0.0.1 (an ephemeral
// port). It serves the routes the simulated SDK calls:
//   GET /remote-config  the remote table, a JSON object of strings
//   GET /probe          the connectivity probe (204)
// The table can be replaced while the game runs. Stops in its destructor.
#include <cstddef>
#include <memory>
#include <string>

namespace tussle_sim {

class Backend {
public:
    // `remoteTable`: the JSON text served at /remote-config.
    explicit Backend(std::string remoteTable);
    ~Backend();
    Backend(const Backend&) = delete;
    Backend& operator=(const Backend&) = delete;

    // False (with Error()) when the server could not start.
    bool IsRunning() const;
    const std::string& Error() const;
    // "http://127.0.0.1:<port>"
    std::string BaseUrl() const;

    // Any thread.
    void SetRemoteTable(std::string json);
    std::size_t RemoteConfigRequests() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace tussle_sim
