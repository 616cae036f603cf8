#pragma once
// The HTTP client the SDK's services share, and the limits each kind of
// request gets: time-outs, the low-speed limit and the largest answer kept in
// memory. Services build their requests here (Make) and send them on Shared();
// a request's fields may still be changed after Make for that one request.
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include <velmora/platform/http/http_client.h>
#include <velmora/platform/http/http_request.h>

namespace velmora::platform::http {

enum class RequestKind {
    // Answers that are read: the ad queue, the remote table.
    Api,
    // Hits and posts whose answer is a status or a short text: impression and
    // click tracking, impression records, events, the connectivity probe.
    Tracking,
};

struct RequestLimits {
    double timeoutSeconds = 0;
    double connectTimeoutSeconds = 0;
    long lowSpeedBytesPerSecond = 0;
    long lowSpeedSeconds = 0;
    std::size_t maxResponseBytes = 0;
};

class HttpClientFactory {
public:
    // The client every service shares, created on first use (any thread).
    static std::shared_ptr<HttpClient> Shared();
    // Replaces the shared client (a test's, a game's own); null makes a new
    // one at the next Shared(). Requests already sent stay with the old one.
    static void SetShared(std::shared_ptr<HttpClient> client);

    static RequestLimits Limits(RequestKind kind);
    static void SetLimits(RequestKind kind, RequestLimits limits);
    // Back to the built-in limits of every kind.
    static void ResetLimits();

    // `request` with the kind's limits applied.
    static HttpRequest Apply(RequestKind kind, HttpRequest request);
    static HttpRequest MakeGet(RequestKind kind, std::string url, HttpHeaders headers = {});
    static HttpRequest MakePost(RequestKind kind, std::string url, std::string body, std::string_view contentType,
                                HttpHeaders headers = {});
};

}  // namespace velmora::platform::http
