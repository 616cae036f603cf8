#pragma once
// A scripted HTTP(S) server on 127.0.0.1 (ephemeral port) for tests. Routes
// may be added at any time from any thread; every request is recorded before
// its handler runs. The server stops in its destructor, or by itself once its
// lifetime is over, so a forgotten server never outlives the test run.
#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace velmora::testing {

struct RecordedRequest {
    std::string method;
    std::string path;  // without the query
    httplib::Params query;
    httplib::Headers headers;  // names compare case-insensitively
    std::string body;

    std::string Header(const std::string& name) const;
};

struct LoopbackServerOptions {
    // HTTPS with these PEM files (see SelfSignedCertificate).
    bool tls = false;
    std::string certPath;
    std::string keyPath;
    std::chrono::seconds maxLifetime{120};
    std::size_t threads = 64;
};

class LoopbackServer {
public:
    using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

    LoopbackServer() : LoopbackServer(LoopbackServerOptions{}) {}
    explicit LoopbackServer(LoopbackServerOptions options);
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    int Port() const { return port_; }
    // "http://127.0.0.1:<port>" (https with TLS).
    std::string BaseUrl() const;
    // BaseUrl() + path; path should start with "/".
    std::string Url(std::string_view path) const;

    // Exact-path routes; the latest registration for a method and path wins.
    // HEAD requests use the GET route.
    void Handle(std::string method, std::string path, Handler handler);
    void Get(std::string path, Handler handler) { Handle("GET", std::move(path), std::move(handler)); }
    void Post(std::string path, Handler handler) { Handle("POST", std::move(path), std::move(handler)); }
    void Put(std::string path, Handler handler) { Handle("PUT", std::move(path), std::move(handler)); }
    void Delete(std::string path, Handler handler) { Handle("DELETE", std::move(path), std::move(handler)); }
    // A fixed answer.
    void On(std::string method, std::string path, int status, std::string body = {}, httplib::Headers headers = {},
            std::string contentType = "text/plain");
    // Answers GET with `status` and a Location header.
    void Redirect(std::string path, std::string location, int status = 302);

    // Misbehaviour.
    // Holds the GET answer for `hold` (at most 10 s; cut short by Stop).
    void Stall(std::string path, std::chrono::milliseconds hold, int status = 200, std::string body = "late");
    // Announces `claimedLength` bytes, sends `sentPart`, then closes the connection.
    void DropMidBody(std::string path, std::string sentPart, std::size_t claimedLength);

    std::vector<RecordedRequest> Requests() const;
    // Requests seen for the path (all requests when empty).
    std::size_t RequestCount(std::string_view path = {}) const;
    // Waits (bounded) until at least n requests were seen.
    bool WaitForRequests(std::size_t n, std::chrono::milliseconds timeout) const;

    // For handlers: waits up to `d` (at most 10 s), cut short by Stop. False
    // when the server is stopping.
    bool Hold(std::chrono::milliseconds d);

    void Stop();

private:
    void Dispatch(const httplib::Request& req, httplib::Response& res);

    LoopbackServerOptions options_;
    std::unique_ptr<httplib::Server> server_;
    int port_ = 0;
    std::thread listener_;
    std::thread watchdog_;

    mutable std::mutex m_;
    mutable std::condition_variable cv_;
    bool stopping_ = false;
    std::map<std::pair<std::string, std::string>, Handler> routes_;
    std::vector<RecordedRequest> log_;
};

}  // namespace velmora::testing
