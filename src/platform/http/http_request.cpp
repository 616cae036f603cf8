/*
 * Gives the text form of each method and builds GET and POST requests, leaving the fields not
 * passed in at their struct defaults.
 */
#include <velmora/platform/http/http_request.h>

namespace velmora::platform::http {

std::string_view MethodName(HttpMethod method) {
    switch (method) {
        case HttpMethod::Get: return "GET";
        case HttpMethod::Post: return "POST";
        case HttpMethod::Put: return "PUT";
        case HttpMethod::Delete: return "DELETE";
        case HttpMethod::Head: return "HEAD";
    }
    // Reached only by a value outside the enumerators.
    return "GET";
}

HttpRequest HttpRequest::MakeGet(std::string url, HttpHeaders headers) {
    HttpRequest r;
    r.url = std::move(url);
    r.headers = std::move(headers);
    return r;
}

HttpRequest HttpRequest::MakePost(std::string url, std::string body, std::string_view contentType,
                                  HttpHeaders headers) {
    HttpRequest r;
    r.method = HttpMethod::Post;
    r.url = std::move(url);
    r.body = std::move(body);
    r.headers = std::move(headers);
    // Set, not Add, so contentType replaces a Content-Type already in headers; an empty
    // contentType leaves that one as it is.
    if (!contentType.empty()) r.headers.Set("Content-Type", std::string(contentType));
    return r;
}

}  // namespace velmora::platform::http
