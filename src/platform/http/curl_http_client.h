#pragma once
// HttpClient on libcurl. One worker thread owns one curl multi handle and
// runs every transfer of this client, many at once (up to
// maxConcurrentTransfers; the rest wait in arrival order). Connections are
// kept alive and reused between transfers. TLS peers are always verified.
// A second thread runs the progress handlers of downloads started off the
// main thread.
//
// Destroying the client cancels what is still waiting or running: those
// tasks complete with HttpError::Canceled (after the progress reports
// already handed over). Destroyed from a continuation or progress callback
// that runs on one of its own threads, it finishes shutting down on a thread
// of its own once that callback has returned (see WaitForShutdowns).
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include <velmora/platform/http/http_client.h>

namespace velmora::platform::http {

struct CurlHttpClientOptions {
    std::size_t maxConcurrentTransfers = 8;
    // Idle connections kept for reuse.
    std::size_t maxCachedConnections = 16;
    // PEM file of the certificate authorities to trust instead of the
    // system's store (tests use it for a self-signed loopback server).
    std::string caBundlePath;
    std::string userAgent = "Velmora/0.1";
    // The clock of the low-speed limit (tests step their own); empty: the
    // steady clock. Called on the transfer thread.
    std::function<std::chrono::steady_clock::time_point()> lowSpeedClock;
};

class CurlHttpClient final : public HttpClient {
public:
    // Throws ArgumentOutOfRangeException when maxConcurrentTransfers is 0.
    explicit CurlHttpClient(CurlHttpClientOptions options = {});
    ~CurlHttpClient() override;
    CurlHttpClient(const CurlHttpClient&) = delete;
    CurlHttpClient& operator=(const CurlHttpClient&) = delete;

    Task<HttpResponse> Send(HttpRequest request, CancellationToken token = {}) override;
    Task<DownloadResult> Download(HttpRequest request, std::filesystem::path target, ProgressCallback progress = {},
                                  CancellationToken token = {}) override;
    using HttpClient::Get;
    using HttpClient::Post;

    const CurlHttpClientOptions& Options() const;
    // Transfers waiting or running right now (any thread).
    std::size_t PendingTransfers() const;
    // Transfers of all clients of the process whose result is not set yet:
    // a simulation steps its clock only when this is 0, so answers arrive on
    // the same frame in every run.
    static std::size_t TransfersInProcess();
    // Blocks until TransfersInProcess() is 0 or `timeout` passed; true when it is 0.
    static bool WaitForNoTransfers(std::chrono::microseconds timeout);
    // Blocks until no client is still shutting down after being destroyed on
    // one of its own threads, or `timeout` passed; true when none is.
    static bool WaitForShutdowns(std::chrono::microseconds timeout);

    class Core;

private:
    std::shared_ptr<Core> core_;
};

}  // namespace velmora::platform::http
