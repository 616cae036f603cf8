/*
 * Downloads a URL to a file through an HTTP client and reports progress and completion to
 * handlers. DownloadFileAsync resets the shared State, starts a task and attaches callbacks; these
 * record the outcome in that State, and the accessors read it under its mutex. The callbacks refer
 * to the State only weakly and do nothing once it is gone. Handlers should be set before a
 * download starts, or early events pass unseen.
 */
#include <velmora/assets/core_web_client.h>

#include <cerrno>

#include <velmora/platform/http/http_client_factory.h>

namespace velmora::assets {

namespace {

using platform::http::DownloadProgress;
using platform::http::DownloadResult;
using platform::http::HttpClient;
using platform::http::HttpError;
using platform::http::HttpRequest;

constexpr long kReadTimeoutMarginSeconds = 2;

}  // namespace

CoreWebClient::CoreWebClient(std::shared_ptr<HttpClient> client) : client_(std::move(client)) {
    // A client passed in is kept alive by this object. The shared default is held only weakly, so
    // replacing it does not leave the old one pinned here.
    if (!client_) defaultClient_ = DefaultHttpClient();
}

CoreWebClient::~CoreWebClient() = default;

std::shared_ptr<HttpClient> CoreWebClient::DefaultHttpClient() { return platform::http::HttpClientFactory::Shared(); }

void CoreWebClient::SetDefaultHttpClient(std::shared_ptr<HttpClient> client) {
    platform::http::HttpClientFactory::SetShared(std::move(client));
}

void CoreWebClient::DownloadFileAsync(const std::string& url, const std::string& path) {
    HttpRequest request = HttpRequest::MakeGet(url);
    const std::int32_t ms = timeout > 0 ? timeout : DefaultTimeout;
    request.timeoutSeconds = 0;
    request.connectTimeoutSeconds = static_cast<double>(ms) / 1000.0;
    request.lowSpeedBytesPerSecond = 1;
    // Rounded up to whole seconds before the margin is added: 1500 ms gives 2 + 2 = 4. Plain
    // division would turn a timeout below one second into 0.
    request.lowSpeedSeconds = (ms + 999) / 1000 + kReadTimeoutMarginSeconds;
    // Cached assets can be downloaded again, and their metadata is not
    // flushed either: a power cut may cost an entry, a kill never leaves a
    // part of a file.
    request.flushDownload = false;

    CancellationToken token;
    {
        std::lock_guard lock(state_->m);
        state_->busy = true;
        state_->response.reset();
        state_->webException.reset();
        // Each download gets its own source, so an earlier CancelAsync does not stop a later
        // download.
        state_->cancel = std::make_shared<CancellationTokenSource>();
        token = state_->cancel->Token();
    }
    std::weak_ptr<State> weak = state_;
    auto progress = [weak](const DownloadProgress& p) {
        auto s = weak.lock();
        if (!s) return;
        // Multiplied before dividing, as integer division would otherwise give 0 until the end: 50
        // of 200 bytes is 25. An unknown total reports 0.
        const int percent = p.totalBytes > 0 ? static_cast<int>(p.bytesReceived * 100 / p.totalBytes) : 0;
        ProgressHandler handler;
        {
            std::lock_guard lock(s->m);
            // Copied under the lock and called after its release, so a handler can use this
            // object's methods without blocking on a lock its own thread holds.
            handler = s->progressChanged;
        }
        if (handler) handler(p.bytesReceived, p.totalBytes, percent);
    };
    std::shared_ptr<HttpClient> client = client_ ? client_ : defaultClient_.lock();
    // The default remembered at construction may have been released since; the current one then
    // takes its place.
    if (!client) client = DefaultHttpClient();
    auto task = client->Download(std::move(request), path, progress, token);
    task.OnCompleted([weak, task] {
        auto s = weak.lock();
        if (!s) return;
        DownloadFileCompletedArgs args;
        DownloadResult result;
        try {
            result = task.Result();
        } catch (const std::exception& e) {
            // An exception from the task becomes a failed response, so the code below still clears
            // the busy flag and informs the handler.
            result.response = platform::http::HttpResponse::Failure(HttpError::Other, e.what());
        }
        const auto& r = result.response;
        // Tested ahead of transport errors, so a cancelled download sets only the flag and leaves
        // WebException empty.
        if (r.error == HttpError::Canceled) {
            args.cancelled = true;
        } else if (r.HasTransportError()) {
            args.error = r.errorMessage.empty() ? std::string(platform::http::ErrorName(r.error)) : r.errorMessage;
            args.fileError = result.fileError;
        } else if (!r.IsSuccess()) {
            args.error = "The remote server returned an error: (" + std::to_string(r.statusCode) + ").";
        }
        CompletedHandler handler;
        {
            std::lock_guard lock(s->m);
            // The outcome is stored and busy is cleared before the handler runs, so it can read
            // the result or start another download.
            s->response = r;
            s->webException = args.error;
            s->busy = false;
            handler = s->completed;
        }
        if (handler) handler(args);
    });
}

void CoreWebClient::CancelAsync() {
    std::shared_ptr<CancellationTokenSource> cancel;
    {
        std::lock_guard lock(state_->m);
        cancel = state_->cancel;
    }
    // Called outside the lock, because cancelling may run callbacks that take it. Before the first
    // download there is no source and nothing happens.
    if (cancel) cancel->Cancel();
}

void CoreWebClient::SetDownloadProgressChanged(ProgressHandler handler) {
    std::lock_guard lock(state_->m);
    state_->progressChanged = std::move(handler);
}

void CoreWebClient::SetDownloadFileCompleted(CompletedHandler handler) {
    std::lock_guard lock(state_->m);
    state_->completed = std::move(handler);
}

bool CoreWebClient::IsBusy() const {
    std::lock_guard lock(state_->m);
    return state_->busy;
}

int CoreWebClient::StatusCode() const {
    std::lock_guard lock(state_->m);
    if (state_->response && state_->response->statusCode > 0) return state_->response->statusCode;
    // Stands in when there is no response or no positive status, as before completion, so such a
    // state reads as a failed request.
    return 400;
}

std::optional<std::string> CoreWebClient::ResponseHeader(const std::string& name) const {
    std::lock_guard lock(state_->m);
    if (!state_->response) return std::nullopt;
    return state_->response->headers.Get(name);
}

// Returns a copy taken under the lock, which stays valid when the next download resets the stored
// response.
std::optional<platform::http::HttpResponse> CoreWebClient::Response() const {
    std::lock_guard lock(state_->m);
    return state_->response;
}

std::optional<std::string> CoreWebClient::WebException() const {
    std::lock_guard lock(state_->m);
    return state_->webException;
}

}  // namespace velmora::assets
