#include "backend.h"

#include <httplib.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <mutex>
#include <vector>

#include <unistd.h>

#include <nlohmann/json.hpp>

namespace tussle_sim {

struct Backend::Counts {
    mutable std::mutex m;
    std::map<std::string, int> served;
    std::string remoteTable = "{}";
    bool remoteDown = false;
    bool varyDiff = false;
    int remoteFetches = 0;
};

struct Backend::Observers {
    std::vector<std::function<void(const httplib::Request&, const httplib::Response&)>> beforeAnswer;
    // After the hold of an answer marked slow.
    std::vector<std::function<void(const httplib::Request&, const httplib::Response&)>> held;
    std::vector<std::function<void(const httplib::Request&, const httplib::Response&)>> answered;
};

namespace {

double WallSeconds() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count() / 1000.0;
}

// The record a collection post carries: its id field, else a hash of the
// record without its request time (a record sent again has the same one).
std::string RecordId(const std::string& body) {
    const auto j = nlohmann::json::parse(body, nullptr, false);
    if (j.is_object()) {
        for (const char* key : {"id", "impression_id", "record_id"})
            if (auto it = j.find(key); it != j.end()) return it->is_string() ? it->get<std::string>() : it->dump();
    }
    std::string text = body;
    if (j.is_object()) {
        auto copy = j;
        copy.erase("request_timestamp");
        text = copy.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    }
    std::uint64_t h = 1469598103934665603ull;  // FNV-1a
    for (unsigned char c : text) h = (h ^ c) * 1099511628211ull;
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(h));
    return std::string(j.is_discarded() ? "unreadable:" : "hash:") + hex;
}

}  // namespace

const std::string& LogoPng() {
    static const unsigned char bytes[] = {0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49,
                                          0x48, 0x44, 0x52, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 0x08, 0x06,
                                          0x00, 0x00, 0x00, 0x72, 0xb6, 0x0d, 0x24, 0x00, 0x00, 0x00, 0x10, 0x49, 0x44,
                                          0x41, 0x54, 0x78, 0x9c, 0x63, 0xf8, 0xcf, 0xc0, 0xf0, 0x1f, 0x0a, 0x21, 0x14,
                                          0x00, 0x45, 0xcc, 0x07, 0xf9, 0x66, 0xcb, 0xff, 0x39, 0x00, 0x00, 0x00, 0x00,
                                          0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};
    static const std::string png(reinterpret_cast<const char*>(bytes), sizeof bytes);
    return png;
}

Backend::Backend()
    : server_(std::make_unique<httplib::Server>()),
      counts_(std::make_unique<Counts>()),
      observers_(std::make_shared<Observers>()) {
    // After the route's handler (the body has been read), before the answer goes out.
    server_->set_post_routing_handler([this, o = observers_](const httplib::Request& req, httplib::Response& res) {
        for (auto& f : o->beforeAnswer) f(req, res);
        if (res.get_header_value(kHostileOutcomeHeader) != "slow") return;
        const double seconds = hostile_ ? hostile_->Profile().seconds : 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<long long>(seconds * 1000)));
        for (auto& f : o->held) f(req, res);
    });
    // Once the answer is written.
    server_->set_logger([o = observers_](const httplib::Request& req, const httplib::Response& res) {
        for (auto& f : o->answered) f(req, res);
    });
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
        ++counts_->remoteFetches;
        if (!counts_->varyDiff) {
            res.set_content(counts_->remoteTable, "application/json");
            return;
        }
        auto table = nlohmann::json::parse(counts_->remoteTable, nullptr, false);
        if (table.is_object() && table.contains("CORE_CONFIG_DIFF") && table["CORE_CONFIG_DIFF"].is_string()) {
            auto diff = nlohmann::json::parse(table["CORE_CONFIG_DIFF"].get<std::string>(), nullptr, false);
            if (diff.is_object()) {
                // Unique across the sessions of a drill too (each has its own backend).
                diff["core_firebaseRemoteConfig"]["projectId"] = "tap-tussle-drill-" + std::to_string(::getpid()) +
                                                                 "-" + std::to_string(counts_->remoteFetches);
                table["CORE_CONFIG_DIFF"] = diff.dump();
            }
        }
        res.set_content(table.is_discarded() ? counts_->remoteTable : table.dump(), "application/json");
    });
    server_->Get("/assets/logo.png", [this, count](const httplib::Request& req, httplib::Response& res) {
        count(req.path);
        if (hostile_ && hostile_->Apply("creative", res)) return;
        res.set_content(LogoPng(), "image/png");
    });
}

Backend::~Backend() { Stop(); }

bool Backend::Start(int port) {
    if (port > 0) {
        if (!server_->bind_to_port("127.0.0.1", port)) return false;
        port_ = port;
    } else {
        port_ = server_->bind_to_any_port("127.0.0.1");
    }
    if (port_ <= 0) return false;
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    for (int i = 0; i < 2000 && !server_->is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return server_->is_running();
}

void Backend::Stop() {
    // Not joinable before Start() or after an earlier Stop(), so the destructor may call this
    // again.
    if (thread_.joinable()) {
        server_->stop();
        thread_.join();
    }
}

void Backend::ObserveRequests(std::function<void(const httplib::Request&)> observer) {
    observers_->beforeAnswer.push_back(
        [observer = std::move(observer)](const httplib::Request& req, const httplib::Response&) { observer(req); });
}

bool Backend::LogRequests(const std::string& path) {
    std::FILE* raw = std::fopen(path.c_str(), "a");
    if (!raw) return false;
    struct Log {
        std::mutex m;
        std::FILE* f;
        ~Log() { std::fclose(f); }
        void Line(const httplib::Request& req, const std::string& outcome) {
            nlohmann::json line = {
                {"t", WallSeconds()}, {"method", req.method}, {"path", req.path}, {"outcome", outcome}};
            if (req.path.rfind("/send-data/", 0) == 0) line["id"] = RecordId(req.body);
            const std::string text = line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
            std::lock_guard lock(m);
            std::fwrite(text.data(), 1, text.size(), f);
            std::fflush(f);  // a killed run keeps every line written
        }
    };
    auto log = std::make_shared<Log>();
    log->f = raw;
    observers_->beforeAnswer.push_back([log](const httplib::Request& req, const httplib::Response& res) {
        const std::string outcome = res.get_header_value(kHostileOutcomeHeader);
        log->Line(req, outcome.empty() ? "ok" : outcome == "slow" ? "in-flight" : outcome);
    });
    observers_->held.push_back([log](const httplib::Request& req, const httplib::Response&) { log->Line(req, "ok"); });
    observers_->answered.push_back(
        [log](const httplib::Request& req, const httplib::Response&) { log->Line(req, "answered"); });
    return true;
}

std::string Backend::BaseUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }

void Backend::SetRemoteTable(std::string json) {
    std::lock_guard lock(counts_->m);
    counts_->remoteTable = std::move(json);
}

void Backend::SetHostile(const HostileProfile& profile) {
    hostile_ = profile.Active() ? std::make_unique<HostileAnswers>(profile, 2) : nullptr;
}

void Backend::SetVaryDiff(bool vary) {
    std::lock_guard lock(counts_->m);
    counts_->varyDiff = vary;
}

void Backend::SetRemoteTableDown(bool down) {
    std::lock_guard lock(counts_->m);
    counts_->remoteDown = down;
}

int Backend::Served(const std::string& path) const {
    std::lock_guard lock(counts_->m);
    auto it = counts_->served.find(path);
    // A path nobody asked for counts as 0 and gets no entry.
    return it == counts_->served.end() ? 0 : it->second;
}

}  // namespace tussle_sim
