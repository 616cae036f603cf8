/*
 * Keeps one HTTP client for the whole process and the limits for each kind of request, both in a
 * single state object behind one mutex. Shared builds the client when none is set and SetShared
 * swaps it, while MakeGet and MakePost build a request and pass it through Apply, which stamps the
 * current limits on it. Limits are copied into the request, so a later SetLimits or ResetLimits
 * touches only requests built afterwards.
 */
#include <velmora/platform/http/http_client_factory.h>

#include <mutex>

#include <velmora/platform/http/curl_http_client.h>

namespace velmora::platform::http {

namespace {

// Downloads of creatives, queue requests and tracking hits run side by side.
constexpr std::size_t kSharedConcurrentTransfers = 16;

// A kind without a case here would get all-zero limits, which HttpRequest reads as no limit at
// all.
RequestLimits Builtin(RequestKind kind) {
    RequestLimits limits;
    switch (kind) {
        case RequestKind::Api:
            limits.timeoutSeconds = 15;
            limits.connectTimeoutSeconds = 5;
            // With 1 byte per second over 5 seconds, a stalled transfer ends after about 5 seconds
            // instead of using up the full 15.
            limits.lowSpeedBytesPerSecond = 1;
            limits.lowSpeedSeconds = 5;
            limits.maxResponseBytes = HttpRequest::kDefaultMaxResponseBytes;
            break;
        case RequestKind::Tracking:
            limits.timeoutSeconds = 10;
            limits.connectTimeoutSeconds = 5;
            limits.lowSpeedBytesPerSecond = 1;
            limits.lowSpeedSeconds = 5;
            // 1 << 20 is 1,048,576 bytes, an eighth of the 8 MiB allowed for Api answers.
            limits.maxResponseBytes = 1 << 20;
            break;
    }
    return limits;
}

struct FactoryState {
    std::mutex m;
    std::shared_ptr<HttpClient> shared;
    RequestLimits api = Builtin(RequestKind::Api);
    RequestLimits tracking = Builtin(RequestKind::Tracking);

    // Returns a reference into the guarded state, so the caller must hold m while using it.
    RequestLimits& Of(RequestKind kind) { return kind == RequestKind::Api ? api : tracking; }
};

FactoryState& State() {
    // Built on the first call; the language makes that initialization thread-safe.
    static FactoryState state;
    return state;
}

}  // namespace

std::shared_ptr<HttpClient> HttpClientFactory::Shared() {
    auto& s = State();
    std::lock_guard lock(s.m);
    // Checked under the lock, so two threads asking at once can't each create a client.
    if (!s.shared) {
        CurlHttpClientOptions options;
        options.maxConcurrentTransfers = kSharedConcurrentTransfers;
        s.shared = std::make_shared<CurlHttpClient>(options);
    }
    return s.shared;
}

void HttpClientFactory::SetShared(std::shared_ptr<HttpClient> client) {
    std::shared_ptr<HttpClient> old;
    {
        auto& s = State();
        std::lock_guard lock(s.m);
        old = std::exchange(s.shared, std::move(client));
    }
    // `old` ends here, outside the lock: its shutdown may wait for its worker.
}

RequestLimits HttpClientFactory::Limits(RequestKind kind) {
    auto& s = State();
    std::lock_guard lock(s.m);
    return s.Of(kind);
}

void HttpClientFactory::SetLimits(RequestKind kind, RequestLimits limits) {
    auto& s = State();
    std::lock_guard lock(s.m);
    s.Of(kind) = limits;
}

void HttpClientFactory::ResetLimits() {
    auto& s = State();
    std::lock_guard lock(s.m);
    s.api = Builtin(RequestKind::Api);
    s.tracking = Builtin(RequestKind::Tracking);
}

HttpRequest HttpClientFactory::Apply(RequestKind kind, HttpRequest request) {
    // One locked copy, so the five fields below come from the same SetLimits call. They overwrite
    // whatever the request carried, so changes for a single request must come after this.
    const RequestLimits limits = Limits(kind);
    request.timeoutSeconds = limits.timeoutSeconds;
    request.connectTimeoutSeconds = limits.connectTimeoutSeconds;
    request.lowSpeedBytesPerSecond = limits.lowSpeedBytesPerSecond;
    request.lowSpeedSeconds = limits.lowSpeedSeconds;
    request.maxResponseBytes = limits.maxResponseBytes;
    return request;
}

HttpRequest HttpClientFactory::MakeGet(RequestKind kind, std::string url, HttpHeaders headers) {
    return Apply(kind, HttpRequest::MakeGet(std::move(url), std::move(headers)));
}

HttpRequest HttpClientFactory::MakePost(RequestKind kind, std::string url, std::string body,
                                        std::string_view contentType, HttpHeaders headers) {
    return Apply(kind, HttpRequest::MakePost(std::move(url), std::move(body), contentType, std::move(headers)));
}

}  // namespace velmora::platform::http
