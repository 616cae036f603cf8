/*
 * Names transport errors, builds failed responses and condenses a response into the BackendAnswer
 * that tells how the backend behaved. The error field decides first; the status code counts only
 * when there was no transport error.
 */
#include <velmora/platform/http/http_response.h>

namespace velmora::platform::http {

std::string_view ErrorName(HttpError error) {
    switch (error) {
        case HttpError::None: return "None";
        case HttpError::InvalidUrl: return "InvalidUrl";
        case HttpError::InvalidRequest: return "InvalidRequest";
        case HttpError::ConnectFailed: return "ConnectFailed";
        case HttpError::Timeout: return "Timeout";
        case HttpError::ConnectionDropped: return "ConnectionDropped";
        case HttpError::TlsFailure: return "TlsFailure";
        case HttpError::BadResponse: return "BadResponse";
        case HttpError::TooManyRedirects: return "TooManyRedirects";
        case HttpError::Canceled: return "Canceled";
        case HttpError::FileError: return "FileError";
        case HttpError::ResponseTooLarge: return "ResponseTooLarge";
        case HttpError::Other: return "Other";
    }
    return "Other";
}

// The status code stays 0, the mark of no answer received.
HttpResponse HttpResponse::Failure(HttpError error, std::string message) {
    HttpResponse r;
    r.error = error;
    r.errorMessage = std::move(message);
    return r;
}

BackendAnswer AnswerOf(const HttpResponse& r) {
    BackendAnswer a;
    a.detail = r.errorMessage;
    switch (r.error) {
        case HttpError::None:
            a.kind = BackendAnswer::Kind::HttpStatus;
            a.httpStatus = r.statusCode;
            // With an HTTP status the answer carries no detail text, even if errorMessage was set.
            a.detail.clear();
            break;
        case HttpError::ConnectFailed: a.kind = BackendAnswer::Kind::Refused; break;
        case HttpError::Timeout: a.kind = BackendAnswer::Kind::TimedOut; break;
        case HttpError::ConnectionDropped: a.kind = BackendAnswer::Kind::Dropped; break;
        case HttpError::BadResponse: a.kind = BackendAnswer::Kind::Garbage; break;
        // These errors have no kind of their own, so the error's name goes into the detail to keep
        // them apart: TlsFailure with the message "expired" gives "TlsFailure: expired", and
        // without a message just "TlsFailure".
        default:
            a.kind = BackendAnswer::Kind::Other;
            a.detail = std::string(ErrorName(r.error)) + (r.errorMessage.empty() ? "" : ": " + r.errorMessage);
            break;
    }
    return a;
}

}  // namespace velmora::platform::http
