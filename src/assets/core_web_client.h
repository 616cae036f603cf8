#pragma once
// The web client of the file downloads: the project's HTTP client with a
// time-out in milliseconds applied to every request it makes, the last
// answer and the last web error kept, and the status of the last answer.
//
// The time-out covers the connection set-up; a transfer that receives no
// byte for the time-out (plus a two-second margin, so that the downloader's
// own no-progress check decides first) ends with an error. A transfer that
// keeps receiving is never cut, however long it takes.
//
// Threads: DownloadFileAsync and CancelAsync may be called from any thread;
// the progress and completion reports arrive on the HTTP client's thread.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>

#include <velmora/platform/http/http_client.h>
#include <velmora/support/cancellation.h>

namespace velmora::assets {

struct DownloadFileCompletedArgs {
    bool cancelled = false;
    // The web error's message; nothing on success.
    std::optional<std::string> error;
    // Set when the file could not be written (for example, no space left).
    std::error_code fileError;
};

class CoreWebClient {
public:
    static constexpr std::int32_t DefaultTimeout = 60000;

    // Uses DefaultHttpClient() when `client` is null (without keeping it
    // alive: replacing the default ends its connections).
    explicit CoreWebClient(std::shared_ptr<platform::http::HttpClient> client = nullptr);
    ~CoreWebClient();
    CoreWebClient(const CoreWebClient&) = delete;
    CoreWebClient& operator=(const CoreWebClient&) = delete;

    std::int32_t timeout = DefaultTimeout;

    // Starts the download of `url` into the file `path` (absolute). The file
    // is written only when the whole answer arrived with a 2xx status.
    void DownloadFileAsync(const std::string& url, const std::string& path);
    void CancelAsync();
    bool IsBusy() const;

    // The HTTP status of the last answer, else 400.
    int StatusCode() const;
    // A header of the last answer (case-insensitive name).
    std::optional<std::string> ResponseHeader(const std::string& name) const;
    std::optional<platform::http::HttpResponse> Response() const;
    // The last web error's message.
    std::optional<std::string> WebException() const;

    // (bytes received, total bytes or -1, percentage 0..100).
    using ProgressHandler = std::function<void(std::int64_t, std::int64_t, int)>;
    using CompletedHandler = std::function<void(const DownloadFileCompletedArgs&)>;
    // The report handlers (one each; an empty one removes it). Any thread;
    // a handler removed is not called afterwards, except by a report that
    // is already running.
    void SetDownloadProgressChanged(ProgressHandler handler);
    void SetDownloadFileCompleted(CompletedHandler handler);

    // The client the services share (HttpClientFactory::Shared); setting it
    // replaces the factory's.
    static std::shared_ptr<platform::http::HttpClient> DefaultHttpClient();
    static void SetDefaultHttpClient(std::shared_ptr<platform::http::HttpClient> client);

private:
    struct State {
        mutable std::mutex m;
        bool busy = false;
        std::optional<platform::http::HttpResponse> response;
        std::optional<std::string> webException;
        std::shared_ptr<CancellationTokenSource> cancel;
        ProgressHandler progressChanged;
        CompletedHandler completed;
    };
    std::shared_ptr<platform::http::HttpClient> client_;
    std::weak_ptr<platform::http::HttpClient> defaultClient_;
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace velmora::assets
