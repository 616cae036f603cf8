/*
 * Sends ad tracking requests and opens click addresses, with a small set of text-based URL helpers
 * underneath. An impression is a GET repeated up to three times. A click passes through one of two
 * targets: the redirecting one reads a 302 answer and may turn it into a store app address, and
 * the default one opens the address it is given. Both click targets end in OpenAddress, which
 * checks the scheme and posts the opening to the main thread. They need Initialize first, since
 * that is where they get their client.
 */
#include <velmora/crosspromo/targets.h>

#include <algorithm>
#include <cctype>

#include <velmora/foundation/thread_utility.h>
#include <velmora/logging/log.h>
#include <velmora/platform/engine/engine.h>
#include <velmora/platform/http/http_client_factory.h>
#include <velmora/support/sdk_observer.h>

namespace velmora::crosspromo {

using logging::Log;
namespace http = platform::http;

namespace {

// Must stay in lower case, because StoreAddress looks for it in the lowercased result of HostOf.
constexpr const char* kStoreWebHost = "play.google.com";

// The unsigned char parameter matters: std::tolower is undefined for negative values, which a
// plain char can hold for non-ASCII bytes.
std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// Empty when there is no scheme. The character test keeps a colon inside a relative path from
// counting: "/a:b" has its colon at 2, but the '/' before it fails. The result is lowercased so
// callers can compare it directly.
std::string SchemeOf(const std::string& url) {
    const auto colon = url.find(':');
    if (colon == std::string::npos || colon == 0) return {};
    for (std::size_t i = 0; i < colon; ++i) {
        const unsigned char c = url[i];
        if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return {};
    }
    return Lower(url.substr(0, colon));
}

// "host[:port]" of "scheme://host[:port]/...", without user info.
std::string AuthorityOf(const std::string& url) {
    const auto start = url.find("://");
    if (start == std::string::npos) return {};
    // The authority is cut off before the search for '@', so an '@' in the path or query is not
    // taken for user info. "user:pw@host:80" leaves "host:80".
    const auto end = url.find_first_of("/?#", start + 3);
    std::string authority = url.substr(start + 3, end == std::string::npos ? std::string::npos : end - start - 3);
    if (const auto at = authority.rfind('@'); at != std::string::npos) authority.erase(0, at + 1);
    return authority;
}

std::string HostOf(const std::string& url) {
    std::string authority = AuthorityOf(url);
    // A bracketed IPv6 host contains colons itself, so it ends at ']': "[::1]:80" gives "[::1]".
    // Without a closing bracket, npos + 1 wraps to 0 and the host comes out empty, which
    // IsHttpAddress rejects.
    if (!authority.empty() && authority[0] == '[') return Lower(authority.substr(0, authority.find(']') + 1));
    return Lower(authority.substr(0, authority.find(':')));
}

std::shared_ptr<http::HttpClient> NewClient() { return http::HttpClientFactory::Shared(); }

http::HttpRequest TrackingGet(std::string url) {
    return http::HttpClientFactory::MakeGet(http::RequestKind::Tracking, std::move(url));
}

}  // namespace

// Both parts are needed: "http:abc" has the right scheme but no "://", hence no host, and is
// rejected.
bool IsHttpAddress(const std::string& url) {
    const std::string scheme = SchemeOf(url);
    return (scheme == "http" || scheme == "https") && !HostOf(url).empty();
}

namespace {

bool MayOpen(const std::string& url) {
    if (IsHttpAddress(url) || SchemeOf(url) == "market") return true;
    Log::WarningFormat("[cp] Refused to open an address that is not http, https or market: {0}", url);
    return false;
}

}  // namespace

// True means the address was accepted and posted, not that it opened; without an engine instance
// the posted step does nothing. The address is captured by value because the step may run after
// the caller's string is gone.
bool OpenAddress(const std::string& url) {
    if (!MayOpen(url)) return false;
    foundation::ThreadUtility::ExecuteOnMainThread([url] {
        if (auto* engine = platform::engine::Engine::Instance()) engine->OpenURL(url);
    });
    return true;
}

std::string StoreAddress(const std::string& url) {
    if (!IsHttpAddress(url) || HostOf(url).find(kStoreWebHost) == std::string::npos) return url;
    const auto query = url.find('?');
    // Only the query survives, without its fragment: "?id=app#top" becomes "?id=app". An address
    // without a query gives the bare details address.
    std::string rest = query == std::string::npos ? std::string() : url.substr(query);
    if (const auto hash = rest.find('#'); hash != std::string::npos) rest.erase(hash);
    return "market://details" + rest;
}

// A location with its own scheme is returned unchanged, and so is an empty one. Otherwise the
// missing parts come from the base, tested from the longest form to the shortest; "//" must be
// tested before "/", which it also matches.
std::string ResolveLocation(const std::string& base, const std::string& location) {
    if (location.empty() || !SchemeOf(location).empty()) return location;
    const std::string scheme = SchemeOf(base);
    if (location.rfind("//", 0) == 0) return scheme + ":" + location;
    const std::string origin = scheme + "://" + AuthorityOf(base);
    if (location[0] == '/') return origin + location;
    std::string path = base.substr(origin.size());
    path = path.substr(0, path.find_first_of("?#"));
    if (location[0] == '?') return origin + (path.empty() ? "/" : path) + location;
    // A relative name replaces the last path segment: base path "/a/b?x=1" is first cut to "/a/b",
    // then to "/a/", and location "c" gives "/a/c".
    const auto slash = path.rfind('/');
    return origin + (slash == std::string::npos ? "/" : path.substr(0, slash + 1)) + location;
}

// The client is taken here because this target's Initialize is empty.
DefaultImpressionTarget::DefaultImpressionTarget() : http_(NewClient()) {}

Task<bool> DefaultImpressionTarget::ExecuteImpression(AdUnit, DisplayedAdInfo adInfo) {
    if (adInfo.impressionTrackingUrl.empty()) co_return false;
    // The local copy keeps the client alive across the awaits, and after this line the coroutine
    // no longer reads the target's members.
    auto client = http_;
    for (int attempt = 1; attempt <= 3; ++attempt) {
        if (IsHttpAddress(adInfo.impressionTrackingUrl)) {
            http::HttpResponse response = co_await client->Send(TrackingGet(adInfo.impressionTrackingUrl));
            // Anything but success, a bad status included, falls through to the next attempt at
            // once, with no delay.
            if (response.IsSuccess()) co_return true;
            sdk_observation::Notify([&](ISdkObserver& o) {
                o.OnBackendFailure({BackendFailure::Request::ImpressionTracking, http::AnswerOf(response), attempt, 3,
                                    attempt < 3, false});
            });
            // A transport failure is silent; a wrong address is not.
            if (response.error == http::HttpError::InvalidUrl || response.error == http::HttpError::InvalidRequest)
                Log::WarningFormat("[cp] Unexpected exception when sending impression.\n{0}", response.errorMessage);
        } else {
            Log::WarningFormat("[cp] Unexpected exception when sending impression.\n{0}",
                               "Only http and https addresses are tracked: " + adInfo.impressionTrackingUrl);
        }
        Log::WarningFormat("[cp] Can't execute impression request on attempt {0} of 3.", attempt);
    }
    co_return false;
}

void RedirectAndOpenStoreClickTarget::Initialize() { http_ = NewClient(); }

Task<bool> RedirectAndOpenStoreClickTarget::ExecuteClick(AdUnit, DisplayedAdInfo adInfo) {
    // An ad with an alternative address is declined, not failed, which leaves it to
    // DefaultClickTarget with its lower priority.
    if (!adInfo.alternativeClickUrl.empty() || adInfo.clickTrackingUrl.empty() || !http_) co_return false;
    if (!IsHttpAddress(adInfo.clickTrackingUrl)) co_return false;
    auto client = http_;
    http::HttpRequest request = TrackingGet(adInfo.clickTrackingUrl);
    // The 302 answer itself is wanted here; if the client followed it, the Location header could
    // not be rewritten into a store app address.
    request.followRedirects = false;
    http::HttpResponse response = co_await client->Send(std::move(request));
    if (response.HasTransportError()) co_return false;
    std::string address = adInfo.clickTrackingUrl;
    // Any other status, such as 200, keeps the click address, which is then opened itself.
    if (response.statusCode == 302) {
        const std::string location = response.headers.GetOr("Location");
        if (location.empty()) co_return false;
        address = ResolveLocation(adInfo.clickTrackingUrl, location);
    }
    co_return OpenAddress(StoreAddress(address));
}

void DefaultClickTarget::Initialize() { http_ = NewClient(); }

Task<bool> DefaultClickTarget::ExecuteClick(AdUnit, DisplayedAdInfo adInfo) {
    if (!http_) co_return false;
    if (adInfo.alternativeClickUrl.empty()) {
        if (adInfo.clickTrackingUrl.empty()) co_return false;
        co_return OpenAddress(adInfo.clickTrackingUrl);
    }
    if (!IsHttpAddress(adInfo.clickTrackingUrl))
        throw ArgumentException("The click tracking address is not an http or https address: " +
                                adInfo.clickTrackingUrl);
    // A refused address is no click: nothing is tracked.
    if (!MayOpen(adInfo.alternativeClickUrl)) co_return false;
    auto client = http_;
    // The request is created before the opening and awaited after it, so the player does not wait
    // for the tracking answer.
    Task<http::HttpResponse> tracking = client->Send(TrackingGet(adInfo.clickTrackingUrl));
    OpenAddress(adInfo.alternativeClickUrl);
    http::HttpResponse response = co_await tracking;
    // By now the address has been handed over, so a transport failure surfaces as an exception
    // rather than as false. An HTTP error status still counts as a handled click.
    if (response.HasTransportError())
        throw IOException("Click tracking failed: " + std::string(http::ErrorName(response.error)) + " " +
                          response.errorMessage);
    co_return true;
}

}  // namespace velmora::crosspromo
