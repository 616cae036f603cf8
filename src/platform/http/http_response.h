#pragma once
// The outcome of one HTTP request. A transport failure (no answer, a broken
// answer, a time-out, cancellation) is reported in `error`, apart from the
// HTTP status: a 404 or 500 is an answer, not a transport error.
#include <string>
#include <string_view>

#include <velmora/platform/http/http_headers.h>
#include <velmora/support/sdk_observer.h>

namespace velmora::platform::http {

enum class HttpError {
    None,
    InvalidUrl,         // not an absolute http(s) address
    InvalidRequest,     // bad header name or value, negative time-out, empty target
    ConnectFailed,      // host not resolved or connection refused
    Timeout,            // total, connect or low-speed time-out
    ConnectionDropped,  // closed before the whole answer (partial body)
    TlsFailure,         // handshake or certificate verification failed
    BadResponse,        // not a valid HTTP answer (garbage status line or headers)
    TooManyRedirects,
    Canceled,          // by the caller's token or the client's shutdown
    FileError,         // download target could not be written or moved
    ResponseTooLarge,  // the answer's body exceeds the request's maxResponseBytes
    Other,
};

std::string_view ErrorName(HttpError error);

struct HttpResponse {
    // Status of the last answer received; 0 when none came.
    int statusCode = 0;
    // Headers of the last answer (after redirects, those of the final one).
    HttpHeaders headers;
    std::string body;
    // Address of the last request made (differs from the request's after redirects).
    std::string effectiveUrl;
    // Absolute address a redirect answer points to when it was not followed.
    std::string redirectUrl;
    int redirectCount = 0;
    double elapsedSeconds = 0;

    HttpError error = HttpError::None;
    std::string errorMessage;

    bool HasTransportError() const { return error != HttpError::None; }
    // No transport error and a 2xx status.
    bool IsSuccess() const { return error == HttpError::None && statusCode >= 200 && statusCode < 300; }

    static HttpResponse Failure(HttpError error, std::string message);
};

// What a failed response says about the backend: its status, or the
// transport failure as a time-out, a refused connection, a broken answer, ...
BackendAnswer AnswerOf(const HttpResponse& response);

}  // namespace velmora::platform::http
