#include "backend.h"

#include <httplib.h>

#include <chrono>
#include <mutex>

namespace tussle_sim {

struct Backend::Counts {
    mutable std::mutex m;
    std::map<std::string, int> served;
    std::string remoteTable = "{}";
    bool remoteDown = false;
};

const std::string& LogoPng() {
    static const unsigned char bytes[] = {
        0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00,
        0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 0x08, 0x06, 0x00, 0x00, 0x00, 0x72, 0xb6, 0x0d, 0x24, 0x00,
        0x00, 0x00, 0x10, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0xf8, 0xcf, 0xc0, 0xf0, 0x1f, 0x0a, 0x21,
        0x14, 0x00, 0x45, 0xcc, 0x07, 0xf9, 0x66, 0xcb, 0xff, 0x39, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e,
        0x44, 0xae, 0x42, 0x60, 0x82};
    static const std::string png(reinterpret_cast<const char*>(bytes), sizeof bytes);
    return png;
}

Backend::Backend() : server_(std::make_unique<httplib::Server>()), counts_(std::make_unique<Counts>()) {
    // Answers go out at once (no wait for the client's acknowledgement).
    server_->set_tcp_nodelay(true);
    // A kept-alive connection holds a pool thread until it closes, and the
    // SDK's clients keep several: a pool of the machine's size (8 threads on
    // 4 cores) could leave a request waiting seconds for a free thread.
    server_->new_task_queue = [] { return new httplib::ThreadPool(32); };
    auto count = [this](const std::string& path) {
        std::lock_guard lock(counts_->m);
        ++counts_->served[path];
    };
    server_->Get("/probe", [this, count](const httplib::Request& req, httplib::Response& res) {
        count(req.path);
        if (hostile_ && hostile_->Apply("probe", res)) return;
        res.set_content("ok", "text/plain");
    });
    server_->Get("/remote-config", [this, count](const httplib::Request& req, httplib::Response& res) {
        count(req.path);
        if (hostile_ && hostile_->Apply("remote", res)) return;
        std::lock_guard lock(counts_->m);
        if (counts_->remoteDown) {
            res.status = 503;
            return;
        }
        res.set_content(counts_->remoteTable, "application/json");
    });
    server_->Get("/assets/logo.png", [this, count](const httplib::Request& req, httplib::Response& res) {
        count(req.path);
        if (hostile_ && hostile_->Apply("creative", res)) return;
        res.set_content(LogoPng(), "image/png");
    });
}

Backend::~Backend() { Stop(); }

bool Backend::Start() {
    port_ = server_->bind_to_any_port("127.0.0.1");
    if (port_ <= 0) return false;
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    for (int i = 0; i < 2000 && !server_->is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return server_->is_running();
}

void Backend::Stop() {
    if (thread_.joinable()) {
        server_->stop();
        thread_.join();
    }
}

void Backend::ObserveRequests(std::function<void(const httplib::Request&)> observer) {
    // After the route's handler (the body has been read), before the answer goes out.
    server_->set_post_routing_handler(
        [observer = std::move(observer)](const httplib::Request& req, httplib::Response&) { observer(req); });
}

std::string Backend::BaseUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }

void Backend::SetRemoteTable(std::string json) {
    std::lock_guard lock(counts_->m);
    counts_->remoteTable = std::move(json);
}

void Backend::SetHostile(const HostileProfile& profile) {
    hostile_ = profile.Active() ? std::make_unique<HostileAnswers>(profile, 2) : nullptr;
}

void Backend::SetRemoteTableDown(bool down) {
    std::lock_guard lock(counts_->m);
    counts_->remoteDown = down;
}

int Backend::Served(const std::string& path) const {
    std::lock_guard lock(counts_->m);
    auto it = counts_->served.find(path);
    return it == counts_->served.end() ? 0 : it->second;
}

}  // namespace tussle_sim
