#pragma once
// The HTTP client used by the SDK. Implementations never throw from Send or
// Download: every failure, cancellation included, arrives as a completed task
// whose result carries the error. A task awaited on the main thread resumes
// there (through the main-thread queue); awaited elsewhere, it resumes on the
// client's own thread, which must not be blocked for long.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>

#include <velmora/platform/http/http_request.h>
#include <velmora/platform/http/http_response.h>
#include <velmora/support/cancellation.h>
#include <velmora/support/task.h>

namespace velmora::platform::http {

struct DownloadProgress {
    std::int64_t bytesReceived = 0;
    // -1 while the size is unknown.
    std::int64_t totalBytes = -1;
    // bytesReceived / totalBytes in [0, 1]; 0 while the size is unknown.
    double fraction = 0;
};

struct DownloadResult {
    // Status, headers and errors of the transfer. For a non-2xx answer the
    // body holds the server's error page (nothing is written to the target).
    HttpResponse response;
    std::filesystem::path path;
    // Size of the saved file; 0 when nothing was saved.
    std::int64_t bytesWritten = 0;
    // Set with HttpError::FileError (for example no space left on the device).
    std::error_code fileError;

    bool IsSuccess() const { return response.IsSuccess(); }
};

class HttpClient {
public:
    using ProgressCallback = std::function<void(const DownloadProgress&)>;

    virtual ~HttpClient() = default;

    // Any thread.
    virtual Task<HttpResponse> Send(HttpRequest request, CancellationToken token = {}) = 0;

    // Downloads the answer's body into `target`: the bytes go to a temporary
    // file beside it, which replaces the target only when the whole body
    // arrived with a 2xx status. A failed or cancelled download leaves neither
    // a partial target nor the temporary file. Missing parent folders are
    // created. `progress` runs on the main thread (through the main-thread
    // queue) when Download is called there, otherwise on a progress thread of
    // the client, never on the thread that moves the bytes; reports are
    // coalesced, so a slow callback never slows the transfer, and the last
    // report before a successful completion carries the final size.
    virtual Task<DownloadResult> Download(HttpRequest request, std::filesystem::path target,
                                          ProgressCallback progress = {}, CancellationToken token = {}) = 0;

    Task<HttpResponse> Get(std::string url, HttpHeaders headers = {}, CancellationToken token = {}) {
        return Send(HttpRequest::MakeGet(std::move(url), std::move(headers)), std::move(token));
    }
    Task<HttpResponse> Post(std::string url, std::string body, std::string_view contentType, HttpHeaders headers = {},
                            CancellationToken token = {}) {
        return Send(HttpRequest::MakePost(std::move(url), std::move(body), contentType, std::move(headers)),
                    std::move(token));
    }
};

}  // namespace velmora::platform::http
