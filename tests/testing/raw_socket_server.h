#pragma once
// A bare TCP server on 127.0.0.1 for answers no HTTP library would send:
// every connection gets `reply` verbatim (after reading the request head and
// waiting `holdBeforeReply`), then is closed. One connection at a time; stops
// in its destructor or after its lifetime.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace velmora::testing {

class RawSocketServer {
public:
    explicit RawSocketServer(std::string reply, std::chrono::milliseconds holdBeforeReply = {},
                             std::chrono::seconds maxLifetime = std::chrono::seconds(60));
    ~RawSocketServer();
    RawSocketServer(const RawSocketServer&) = delete;
    RawSocketServer& operator=(const RawSocketServer&) = delete;

    int Port() const { return port_; }
    std::string Url(std::string_view path = "/") const;
    std::size_t Connections() const { return connections_.load(); }
    // The request heads received so far (request line and headers).
    std::vector<std::string> RequestHeads() const;

private:
    void Run();
    void Serve(int fd);

    std::string reply_;
    std::chrono::milliseconds hold_;
    std::chrono::steady_clock::time_point deadline_;
    int listenFd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<std::size_t> connections_{0};
    mutable std::mutex m_;
    std::vector<std::string> heads_;
    std::thread thread_;
};

}  // namespace velmora::testing
