#include "backend.h"

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

namespace tussle_sim {

struct Backend::State {
    httplib::Server server;
    std::thread listener;
    int port = 0;
    std::string error;
    mutable std::mutex m;
    std::string remoteTable;
    std::atomic<std::size_t> remoteConfigRequests{0};
};

Backend::Backend(std::string remoteTable) : state_(std::make_unique<State>()) {
    State& s = *state_;
    s.remoteTable = std::move(remoteTable);
    s.server.Get("/remote-config", [&s](const httplib::Request&, httplib::Response& res) {
        ++s.remoteConfigRequests;
        std::lock_guard lock(s.m);
        res.set_content(s.remoteTable, "application/json");
    });
    s.server.Get("/probe", [](const httplib::Request&, httplib::Response& res) { res.status = 204; });
    s.port = s.server.bind_to_any_port("127.0.0.1");
    if (s.port <= 0) {
        s.error = "cannot listen on 127.0.0.1";
        return;
    }
    s.listener = std::thread([&s] { s.server.listen_after_bind(); });
    for (int i = 0; i < 500 && !s.server.is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    if (!s.server.is_running()) s.error = "the server did not start";
}

Backend::~Backend() {
    state_->server.stop();
    if (state_->listener.joinable()) state_->listener.join();
}

bool Backend::IsRunning() const { return state_->error.empty(); }
const std::string& Backend::Error() const { return state_->error; }
std::string Backend::BaseUrl() const { return "http://127.0.0.1:" + std::to_string(state_->port); }

void Backend::SetRemoteTable(std::string json) {
    std::lock_guard lock(state_->m);
    state_->remoteTable = std::move(json);
}

std::size_t Backend::RemoteConfigRequests() const { return state_->remoteConfigRequests.load(); }

}  // namespace tussle_sim
