/*
 * Helpers around the Fenn configuration and its requests: loading the node with outdated defaults
 * replaced, building an endpoint address from the configured service address, naming an HTTP
 * status, and masking an advertising identifier in text. LoadFennConfigNode runs UpgradeVersion on
 * what it loads, so its callers see upgraded values. The other functions depend only on their
 * arguments and keep no state that changes between calls.
 */
#include <map>

#include <velmora/crosspromo/fenn_config_node.h>

#include <velmora/config/config.h>
#include <velmora/registry/core.h>

namespace velmora::crosspromo {

// Only a value that exactly equals a former default is replaced, so an address or container that
// was customised stays as it is. The two settings are checked independently, and the result is
// true if at least one was replaced.
bool FennConfigNode::UpgradeVersion() {
    bool changed = false;
    if (serviceUrl == FormerServiceUrl) {
        serviceUrl = DefaultServiceUrl;
        changed = true;
    }
    if (bannerHtmlContainer == FormerBannerHtmlContainer) {
        bannerHtmlContainer = DefaultBannerHtmlContainer;
        changed = true;
    }
    return changed;
}

// Does not return null: a missing configuration or a missing node gives a node with default
// values. The result of UpgradeVersion is not needed here, because the node is changed in place
// and returned either way.
std::shared_ptr<FennConfigNode> LoadFennConfigNode() {
    auto config = registry::Core::Config();
    auto node = config ? config->GetConfigNode<FennConfigNode>(FennConfigNode::NodeKey) : nullptr;
    if (!node) node = std::make_shared<FennConfigNode>();
    node->UpgradeVersion();
    return node;
}

std::string FennEndpoint(const std::string& serviceUrl, const std::string& path) {
    const auto scheme = serviceUrl.find("://");
    // The search for the end of the authority starts after "://", as otherwise the slashes of the
    // scheme would match first. In the example the scheme mark is at 1, so the authority starts at
    // 4 and ends at 5. Without a scheme it starts at 0.
    const std::size_t authorityStart = scheme == std::string::npos ? 0 : scheme + 3;
    const auto authorityEnd = serviceUrl.find_first_of("/?#", authorityStart);
    // If nothing follows the authority, authorityEnd is npos and substr takes the whole string.
    std::string result = serviceUrl.substr(0, authorityEnd) + "/" + path;
    // When '#' directly follows the authority, the rest is a fragment, and a '?' inside it would
    // not begin a query.
    if (authorityEnd != std::string::npos && serviceUrl[authorityEnd] != '#') {
        const auto query = serviceUrl.find('?', authorityEnd);
        // The query is copied with its '?' up to the fragment. If there is no '#', the count comes
        // out larger than what remains and substr stops at the end of the string.
        if (query != std::string::npos) result += serviceUrl.substr(query, serviceUrl.find('#', query) - query);
    }
    return result;
}

std::string HttpStatusText(int status) {
    // Built on the first call and shared by later ones. Several names differ from the usual reason
    // phrases, such as "Ambiguous" for 300 and "RedirectKeepVerb" for 307, so text that is
    // compared with them must use these spellings.
    static const std::map<int, const char*> names = {{100, "Continue"},
                                                     {101, "SwitchingProtocols"},
                                                     {200, "OK"},
                                                     {201, "Created"},
                                                     {202, "Accepted"},
                                                     {203, "NonAuthoritativeInformation"},
                                                     {204, "NoContent"},
                                                     {205, "ResetContent"},
                                                     {206, "PartialContent"},
                                                     {300, "Ambiguous"},
                                                     {301, "Moved"},
                                                     {302, "Found"},
                                                     {303, "RedirectMethod"},
                                                     {304, "NotModified"},
                                                     {305, "UseProxy"},
                                                     {307, "RedirectKeepVerb"},
                                                     {308, "PermanentRedirect"},
                                                     {400, "BadRequest"},
                                                     {401, "Unauthorized"},
                                                     {402, "PaymentRequired"},
                                                     {403, "Forbidden"},
                                                     {404, "NotFound"},
                                                     {405, "MethodNotAllowed"},
                                                     {406, "NotAcceptable"},
                                                     {407, "ProxyAuthenticationRequired"},
                                                     {408, "RequestTimeout"},
                                                     {409, "Conflict"},
                                                     {410, "Gone"},
                                                     {411, "LengthRequired"},
                                                     {412, "PreconditionFailed"},
                                                     {413, "RequestEntityTooLarge"},
                                                     {414, "RequestUriTooLong"},
                                                     {415, "UnsupportedMediaType"},
                                                     {416, "RequestedRangeNotSatisfiable"},
                                                     {417, "ExpectationFailed"},
                                                     {421, "MisdirectedRequest"},
                                                     {422, "UnprocessableEntity"},
                                                     {423, "Locked"},
                                                     {424, "FailedDependency"},
                                                     {426, "UpgradeRequired"},
                                                     {428, "PreconditionRequired"},
                                                     {429, "TooManyRequests"},
                                                     {431, "RequestHeaderFieldsTooLarge"},
                                                     {451, "UnavailableForLegalReasons"},
                                                     {500, "InternalServerError"},
                                                     {501, "NotImplemented"},
                                                     {502, "BadGateway"},
                                                     {503, "ServiceUnavailable"},
                                                     {504, "GatewayTimeout"},
                                                     {505, "HttpVersionNotSupported"},
                                                     {506, "VariantAlsoNegotiates"},
                                                     {507, "InsufficientStorage"},
                                                     {508, "LoopDetected"},
                                                     {510, "NotExtended"},
                                                     {511, "NetworkAuthenticationRequired"}};
    auto it = names.find(status);
    // A code that is not in the table is returned as its number: 418 gives "418".
    return it != names.end() ? it->second : std::to_string(status);
}

// Works on its own copy of text and returns it, so the caller's string is untouched.
std::string MaskAdvertisingId(std::string text, const std::string& idfa) {
    // The test for an empty identifier is essential: an empty string is found at every position
    // and the loop below would not advance.
    if (idfa.empty() || idfa == "00000000-0000-0000-0000-000000000000") return text;
    // Keeps the last four characters: "ABCDEF" becomes "**CDEF", and a 36-character identifier
    // becomes 32 asterisks and its last four. One of four characters or fewer is hidden
    // completely, which also keeps size() - 4 from wrapping below zero.
    const std::string masked = idfa.size() > 4 ? std::string(idfa.size() - 4, '*') + idfa.substr(idfa.size() - 4)
                                               : std::string(idfa.size(), '*');
    // The mask is as long as the identifier, so each search resumes right behind the replaced
    // part. Every later occurrence is reached and no mask is scanned again.
    for (auto at = text.find(idfa); at != std::string::npos; at = text.find(idfa, at + masked.size()))
        text.replace(at, idfa.size(), masked);
    return text;
}

}  // namespace velmora::crosspromo
