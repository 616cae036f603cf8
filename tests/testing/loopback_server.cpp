#include "loopback_server.h"

#include <algorithm>
#include <stdexcept>

namespace velmora::testing {

namespace {
constexpr auto kMaxStall = std::chrono::milliseconds(10000);
}

std::string RecordedRequest::Header(const std::string& name) const {
    auto it = headers.find(name);
    // A missing header and an empty one both give an empty string.
    return it == headers.end() ? std::string() : it->second;
}

LoopbackServer::LoopbackServer(LoopbackServerOptions options) : options_(std::move(options)) {
    if (options_.tls) {
        auto ssl = std::make_unique<httplib::SSLServer>(options_.certPath.c_str(), options_.keyPath.c_str());
        // This throw and the one after binding come before any thread starts, so no joinable
        // std::thread is destroyed during unwinding.
        if (!ssl->is_valid()) throw std::runtime_error("LoopbackServer: cannot load the TLS certificate or key");
        server_ = std::move(ssl);
    } else {
        server_ = std::make_unique<httplib::Server>();
    }
    const std::size_t threads = options_.threads;
    // httplib takes ownership of the returned pool. A handler that holds its answer occupies one
    // of these threads for that time.
    server_->new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
    server_->set_keep_alive_timeout(2);
    server_->set_read_timeout(5);
    server_->set_write_timeout(5);
    auto dispatch = [this](const httplib::Request& req, httplib::Response& res) { Dispatch(req, res); };
    // httplib knows only these catch-all patterns; the real routes live in routes_, which is why
    // they can be added after listening has begun.
    server_->Get(".*", dispatch);
    server_->Post(".*", dispatch);
    server_->Put(".*", dispatch);
    server_->Delete(".*", dispatch);
    server_->Patch(".*", dispatch);

    // Binding here, before the listener starts, means the port is known as soon as the constructor
    // returns.
    port_ = server_->bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("LoopbackServer: cannot bind 127.0.0.1");
    listener_ = std::thread([this] { server_->listen_after_bind(); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Polls for up to 5 s so that the server is normally accepting by the time the caller uses it.
    while (!server_->is_running() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));

    watchdog_ = std::thread([this] {
        std::unique_lock lock(m_);
        // A false result means the lifetime passed without a Stop. The lock is released before the
        // server is stopped, because handlers woken from Hold need the mutex to finish.
        if (!cv_.wait_for(lock, options_.maxLifetime, [this] { return stopping_; })) {
            stopping_ = true;
            lock.unlock();
            cv_.notify_all();
            server_->stop();
        }
    });
}

LoopbackServer::~LoopbackServer() {
    // Stopping first is what lets both threads end; joining before it would wait for the whole
    // lifetime.
    Stop();
    if (watchdog_.joinable()) watchdog_.join();
    if (listener_.joinable()) listener_.join();
}

void LoopbackServer::Stop() {
    {
        std::lock_guard lock(m_);
        // Set under the mutex so that a waiter cannot miss it between testing its condition and
        // going to sleep. The flag is not reset, so later Hold calls return at once.
        stopping_ = true;
    }
    cv_.notify_all();
    server_->stop();
}

std::string LoopbackServer::BaseUrl() const {
    return std::string(options_.tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_);
}

std::string LoopbackServer::Url(std::string_view path) const { return BaseUrl() + std::string(path); }

void LoopbackServer::Handle(std::string method, std::string path, Handler handler) {
    std::lock_guard lock(m_);
    routes_[{std::move(method), std::move(path)}] = std::move(handler);
}

void LoopbackServer::On(std::string method, std::string path, int status, std::string body, httplib::Headers headers,
                        std::string contentType) {
    Handle(std::move(method), std::move(path), [=](const httplib::Request&, httplib::Response& res) {
        res.status = status;
        for (const auto& [k, v] : headers) res.headers.emplace(k, v);
        res.set_content(body, contentType.c_str());
    });
}

void LoopbackServer::Redirect(std::string path, std::string location, int status) {
    Handle("GET", std::move(path), [=](const httplib::Request&, httplib::Response& res) {
        res.status = status;
        res.set_header("Location", location);
        res.set_content("moved", "text/plain");
    });
}

void LoopbackServer::Stall(std::string path, std::chrono::milliseconds hold, int status, std::string body) {
    Handle("GET", std::move(path), [=, this](const httplib::Request&, httplib::Response& res) {
        // The result is ignored: when Stop cuts the wait short, the answer is still filled in.
        Hold(hold);
        res.status = status;
        res.set_content(body, "text/plain");
    });
}

void LoopbackServer::DropMidBody(std::string path, std::string sentPart, std::size_t claimedLength) {
    Handle("GET", std::move(path), [=](const httplib::Request&, httplib::Response& res) {
        res.status = 200;
        // With 10 bytes to send and 100 claimed, the first call at offset 0 writes 10. The next
        // call comes at offset 10 and returns false, so the client is left 90 bytes short.
        res.set_content_provider(claimedLength, "application/octet-stream",
                                 [sentPart](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                     if (offset >= sentPart.size()) return false;  // closes the connection
                                     sink.write(sentPart.data() + offset, std::min(length, sentPart.size() - offset));
                                     return true;
                                 });
    });
}

bool LoopbackServer::Hold(std::chrono::milliseconds d) {
    d = std::min(d, kMaxStall);
    std::unique_lock lock(m_);
    // The wait yields the stop flag, so running out the full time gives true. A notification for a
    // new request only rechecks the flag and the wait goes on.
    return !cv_.wait_for(lock, d, [this] { return stopping_; });
}

void LoopbackServer::Dispatch(const httplib::Request& req, httplib::Response& res) {
    Handler handler;
    {
        std::lock_guard lock(m_);
        // Logged before the route lookup, so requests that end in 404 are counted too. The log
        // keeps the method as sent, including HEAD.
        log_.push_back({req.method, req.path, req.params, req.headers, req.body});
        const std::string method = req.method == "HEAD" ? "GET" : req.method;
        auto it = routes_.find({method, req.path});
        // Copied so that the handler runs without the mutex. It may call Hold or Handle, which
        // lock it again, and replacing the route meanwhile does not affect it.
        if (it != routes_.end()) handler = it->second;
    }
    cv_.notify_all();
    if (!handler) {
        res.status = 404;
        res.set_content("not found", "text/plain");
        return;
    }
    handler(req, res);
}

std::vector<RecordedRequest> LoopbackServer::Requests() const {
    std::lock_guard lock(m_);
    // Returns a copy, so the caller can read it while further requests arrive.
    return log_;
}

std::size_t LoopbackServer::RequestCount(std::string_view path) const {
    std::lock_guard lock(m_);
    if (path.empty()) return log_.size();
    return static_cast<std::size_t>(
        std::count_if(log_.begin(), log_.end(), [&](const RecordedRequest& r) { return r.path == path; }));
}

bool LoopbackServer::WaitForRequests(std::size_t n, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(m_);
    // Counts requests since the server was created, not since this call. A stop does not end the
    // wait early; only the count or the time-out does.
    return cv_.wait_for(lock, timeout, [&] { return log_.size() >= n; });
}

}  // namespace velmora::testing
