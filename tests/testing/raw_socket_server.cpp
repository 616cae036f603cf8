/*
 * A background thread accepts loopback connections and serves them one after another: it collects
 * a request head, records it under m_, waits out the hold, then sends reply_ unchanged. The
 * constructor binds and listens before starting that thread, so clients can connect once
 * construction returns. Idle waits are cut into kPollMs slices so that stop_ is noticed soon,
 * while deadline_ is checked only between connections.
 */
#include "raw_socket_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace velmora::testing {

namespace {
using Clock = std::chrono::steady_clock;
constexpr int kPollMs = 20;
}  // namespace

RawSocketServer::RawSocketServer(std::string reply, std::chrono::milliseconds holdBeforeReply,
                                 std::chrono::seconds maxLifetime)
    : reply_(std::move(reply)), hold_(holdBeforeReply), deadline_(Clock::now() + maxLifetime) {
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listenFd_ < 0) throw std::runtime_error("RawSocketServer: socket failed");
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free port, which getsockname below writes back into addr.
    addr.sin_port = 0;
    socklen_t len = sizeof(addr);
    if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 || ::listen(listenFd_, 16) != 0 ||
        ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        ::close(listenFd_);
        throw std::runtime_error("RawSocketServer: cannot listen on 127.0.0.1");
    }
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { Run(); });
}

RawSocketServer::~RawSocketServer() {
    // Run has to finish before listenFd_ is closed, because it polls and accepts on that
    // descriptor.
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    ::close(listenFd_);
}

std::string RawSocketServer::Url(std::string_view path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

std::vector<std::string> RawSocketServer::RequestHeads() const {
    std::lock_guard lock(m_);
    return heads_;
}

void RawSocketServer::Run() {
    while (!stop_ && Clock::now() < deadline_) {
        pollfd p{listenFd_, POLLIN, 0};
        if (::poll(&p, 1, kPollMs) <= 0) continue;
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        ++connections_;
        Serve(fd);
        ::close(fd);
    }
}

void RawSocketServer::Serve(int fd) {
    // Read the request head (bounded by time and size).
    std::string head;
    const auto readUntil = Clock::now() + std::chrono::seconds(2);
    char buf[4096];
    // Size is tested before each read, so head can end at up to 65535 + 4096 = 69631 bytes.
    while (!stop_ && head.find("\r\n\r\n") == std::string::npos && head.size() < 65536 && Clock::now() < readUntil) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, kPollMs) <= 0) continue;
        const ssize_t n = ::recv(fd, buf, sizeof(buf), 0);
        // A peer that closes early is counted in connections_ but leaves no head and gets no
        // reply.
        if (n <= 0) return;
        head.append(buf, static_cast<std::size_t>(n));
    }
    {
        std::lock_guard lock(m_);
        // Without a blank line find gives npos, so substr keeps everything read; otherwise the
        // bytes from the blank line on are dropped.
        heads_.push_back(head.substr(0, head.find("\r\n\r\n")));
    }
    const auto replyAt = Clock::now() + hold_;
    while (!stop_ && Clock::now() < replyAt) ::poll(nullptr, 0, kPollMs);
    if (stop_) return;
    std::size_t sent = 0;
    while (sent < reply_.size()) {
        // MSG_NOSIGNAL turns a vanished peer into an error return instead of a SIGPIPE that would
        // end the process.
        const ssize_t n = ::send(fd, reply_.data() + sent, reply_.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return;
        sent += static_cast<std::size_t>(n);
    }
    ::shutdown(fd, SHUT_WR);
}

}  // namespace velmora::testing
