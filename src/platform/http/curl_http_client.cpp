/*
 * Runs HTTP requests and file downloads on one transfer thread built on libcurl's multi interface.
 * Send and Download validate on the calling thread, then pass a Transfer to Core::Enqueue, which
 * puts it in an inbox under a mutex and wakes the thread. Run takes it from there: Begin starts
 * it, OnBody receives the body, and Finish completes the caller's task. Downloads are moved onto
 * their targets by commit threads when a flush is asked for, and progress handlers run on the main
 * thread or a progress thread. Failures come back as a response with an error.
 */
#include <velmora/platform/http/curl_http_client.h>

#include <curl/curl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <vector>

#include <velmora/support/errors.h>
#include <velmora/support/main_thread.h>
#include <velmora/support/posix_file.h>
#include <velmora/support/serial_worker.h>

namespace velmora::platform::http {

namespace {

// Transfers of every client of the process, counted until their result is set.
std::atomic<std::size_t> g_transfersInProcess{0};
// Wakes WaitForNoTransfers when the count reaches 0 (never destroyed: a
// worker may end a transfer while the process exits).
std::mutex& NoTransfersMutex() {
    static auto* m = new std::mutex;
    return *m;
}
std::condition_variable& NoTransfers() {
    static auto* cv = new std::condition_variable;
    return *cv;
}

// The lock is taken after the count has dropped. A waiter tests the count while holding the same
// mutex, so it either sees 0 or is already asleep when the notification comes; notifying without
// the lock could slip in between and be missed.
void TransferEnded() {
    if (--g_transfersInProcess != 0) return;
    std::lock_guard lock(NoTransfersMutex());
    NoTransfers().notify_all();
}

using Clock = std::chrono::steady_clock;

// Error pages of failed downloads are kept up to this size.
constexpr std::size_t kMaxErrorBody = 1 << 20;
// While a transfer has a low-speed limit, the worker checks it this often.
constexpr auto kLowSpeedCheckInterval = std::chrono::milliseconds(100);
// Byte counts for the low-speed check are kept at most this finely.
constexpr auto kLowSpeedSampleStep = std::chrono::milliseconds(50);
// Larger reads for file downloads: fewer write calls and wake-ups per byte.
constexpr long kDownloadBufferSize = 256 * 1024;

// Core's constructor calls this before it makes its multi handle. Constructors running at the same
// time wait here until the one initialisation is done.
void GlobalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The characters HTTP allows in a header name. A colon or a space is not among them, as it would
// change where the name ends on the line.
bool IsTokenChar(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// Percent-encodes what a browser encodes in a typed address: bytes outside
// ASCII and spaces, in the path, query and fragment. Escapes already present
// ("%20") and the scheme and authority are left as they are.
std::string EncodeUrl(std::string_view url) {
    const auto scheme = url.find("://");
    if (scheme == std::string_view::npos) return std::string(url);
    const auto authorityEnd = url.find_first_of("/?#", scheme + 3);
    if (authorityEnd == std::string_view::npos) return std::string(url);
    std::string out(url.substr(0, authorityEnd));
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (const char ch : url.substr(authorityEnd)) {
        const auto c = static_cast<unsigned char>(ch);
        if (c >= 0x80 || c == ' ') {
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 0xF]);
        } else {
            out.push_back(ch);
        }
    }
    return out;
}

// True when `address` starts with a scheme other than http and https
// ("market:", "intent:"): such redirect targets are kept as sent.
bool HasForeignScheme(std::string_view address) {
    const auto colon = address.find(':');
    if (colon == std::string_view::npos || colon == 0) return false;
    const auto isAlpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (!isAlpha(address[0])) return false;
    for (std::size_t i = 1; i < colon; ++i) {
        const char c = address[i];
        if (!isAlpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return false;
    }
    const auto scheme = address.substr(0, colon);
    return !HttpHeaders::NameEquals(scheme, "http") && !HttpHeaders::NameEquals(scheme, "https");
}

// Returns the failure to report, or nothing when the URL can be used. libcurl's own URL parser
// does the splitting, so the check agrees with what the transfer will later accept.
std::optional<HttpResponse> ValidateUrl(const std::string& url) {
    if (url.empty()) return HttpResponse::Failure(HttpError::InvalidUrl, "The URL is empty.");
    CURLU* u = curl_url();
    if (!u) return HttpResponse::Failure(HttpError::Other, "Out of memory.");
    std::optional<HttpResponse> failure;
    // With no flags set, a URL without a scheme is refused instead of having one guessed.
    const CURLUcode rc = curl_url_set(u, CURLUPART_URL, url.c_str(), 0);
    if (rc != CURLUE_OK) {
        failure = HttpResponse::Failure(HttpError::InvalidUrl,
                                        "Malformed URL '" + url + "': " + curl_url_strerror(rc) + ".");
    } else {
        char* scheme = nullptr;
        char* host = nullptr;
        curl_url_get(u, CURLUPART_SCHEME, &scheme, 0);
        curl_url_get(u, CURLUPART_HOST, &host, 0);
        const std::string_view s = scheme ? scheme : "";
        if (s != "http" && s != "https")
            failure = HttpResponse::Failure(HttpError::InvalidUrl,
                                            "Unsupported URL scheme in '" + url + "': only http and https.");
        else if (!host || !*host)
            failure = HttpResponse::Failure(HttpError::InvalidUrl, "The URL '" + url + "' has no host.");
        // `s` views the scheme string, so both strings are freed only after the last test. Either
        // may be null when its part was not found, which curl_free accepts.
        curl_free(scheme);
        curl_free(host);
    }
    curl_url_cleanup(u);
    return failure;
}

std::optional<HttpResponse> ValidateRequest(const HttpRequest& r) {
    if (auto bad = ValidateUrl(r.url)) return bad;
    for (const auto& [name, value] : r.headers) {
        if (name.empty() || !std::all_of(name.begin(), name.end(), IsTokenChar))
            return HttpResponse::Failure(HttpError::InvalidRequest, "Invalid header name '" + name + "'.");
        // A line break would end the header early and start another one, and a NUL would cut the
        // line short in curl's C strings. The length 3 is given because the set itself contains a
        // NUL.
        if (value.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos)
            return HttpResponse::Failure(HttpError::InvalidRequest,
                                         "The value of header '" + name + "' contains a line break or NUL.");
    }
    // Written as a negated comparison so that NaN, for which every comparison is false, is refused
    // along with negative numbers.
    auto badTime = [](double s) { return !(s >= 0) || !std::isfinite(s); };
    if (badTime(r.timeoutSeconds) || badTime(r.connectTimeoutSeconds) || r.lowSpeedBytesPerSecond < 0 ||
        r.lowSpeedSeconds < 0 || r.maxRedirects < 0)
        return HttpResponse::Failure(HttpError::InvalidRequest, "Time-outs and limits must not be negative.");
    return std::nullopt;
}

// Rounds up, because 0 makes libcurl use its default instead of a very short limit: 0.0004 seconds
// becomes 1 ms and 1.5 seconds becomes 1500. Longer times are capped at 2147483647 ms, which fits
// a 32-bit long.
long ToMilliseconds(double seconds) {
    if (seconds <= 0) return 0;
    const double ms = std::ceil(seconds * 1000.0);
    return ms > 2147483647.0 ? 2147483647L : static_cast<long>(ms);
}

// Finish uses this to tell an oversized answer header from a real lack of memory, since curl
// reports both with the same code.
bool RequestWasSent(CURL* easy) {
    long sent = 0;
    return curl_easy_getinfo(easy, CURLINFO_REQUEST_SIZE, &sent) == CURLE_OK && sent > 0;
}

HttpError MapCurlError(CURLcode code) {
    switch (code) {
        case CURLE_OK: return HttpError::None;
        case CURLE_URL_MALFORMAT: return HttpError::InvalidUrl;
        case CURLE_COULDNT_RESOLVE_PROXY:
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_CONNECT: return HttpError::ConnectFailed;
        // Both the limit for connecting and the limit for the whole transfer end with this code.
        case CURLE_OPERATION_TIMEDOUT: return HttpError::Timeout;
        case CURLE_PARTIAL_FILE:
        case CURLE_GOT_NOTHING:
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
        case CURLE_HTTP2:
        case CURLE_HTTP2_STREAM: return HttpError::ConnectionDropped;
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_INVALIDCERTSTATUS:
        case CURLE_SSL_CRL_BADFILE:
        case CURLE_SSL_SHUTDOWN_FAILED:
        case CURLE_SSL_ENGINE_INITFAILED:
        case CURLE_USE_SSL_FAILED: return HttpError::TlsFailure;
        // A peer that answers in no HTTP version curl accepts (HTTP/0.9 is off)
        // or redirects to another protocol.
        case CURLE_UNSUPPORTED_PROTOCOL:
        case CURLE_WEIRD_SERVER_REPLY:
        case CURLE_BAD_CONTENT_ENCODING: return HttpError::BadResponse;
        case CURLE_TOO_MANY_REDIRECTS: return HttpError::TooManyRedirects;
        case CURLE_ABORTED_BY_CALLBACK: return HttpError::Canceled;
        // curl gives this code whenever OnBody returns less than it was handed, whatever the
        // reason; Finish then sorts out the actual cause.
        case CURLE_WRITE_ERROR: return HttpError::FileError;
        default: return HttpError::Other;
    }
}

// Coalesces progress reports: at most one report waits, in the main-thread
// queue or on the client's progress thread; when it runs it reads the newest
// figures. The transfer itself never waits for a handler.
struct ProgressChannel {
    HttpClient::ProgressCallback callback;
    bool onMain = false;
    SerialWorker* worker = nullptr;  // delivers when not on the main thread
    std::atomic<std::int64_t> received{0};
    // -1 while the size is unknown.
    std::atomic<std::int64_t> total{-1};
    // True from the moment a report is queued until it starts to run.
    std::atomic<bool> posted{false};
    // Touched only by the delivering thread.
    std::int64_t lastDelivered = -1;
    std::int64_t lastTotal = -1;

    void Deliver() {
        const std::int64_t r = received.load();
        const std::int64_t t = total.load();
        // The final size learnt at the end is news even without new bytes.
        if (r == lastDelivered && t == lastTotal) return;
        lastDelivered = r;
        lastTotal = t;
        DownloadProgress p;
        p.bytesReceived = r;
        p.totalBytes = t;
        // The fraction is left alone while the total is unknown or zero, and capped at 1 in case
        // more bytes arrive than were announced.
        if (p.totalBytes > 0) p.fraction = std::min(1.0, static_cast<double>(r) / static_cast<double>(p.totalBytes));
        try {
            callback(p);
        } catch (...) {
            // A failing progress handler must not end the transfer or the dispatch.
        }
    }

    // The caller stores the new figures first and then calls this. If 10, 20 and 30 bytes are
    // stored before the queued job gets to run, the handler is called once, with 30.
    static void Report(const std::shared_ptr<ProgressChannel>& self) {
        if (self->posted.exchange(true)) return;
        auto job = [self] {
            // Cleared before the figures are read: bytes stored during Deliver then queue another
            // report. Cleared afterwards, the newest figures could go unreported.
            self->posted.store(false);
            self->Deliver();
        };
        // If the progress thread no longer takes jobs, the flag is reset, as no job will run to
        // clear it.
        if (self->onMain)
            main_thread::Queue().Post(std::move(job));
        else if (!self->worker->Post(std::move(job)))
            self->posted.store(false);
    }
};

}  // namespace

// Everything one request needs until its task completes. libcurl is given raw pointers into it
// (the error buffer, the request body, the object itself for OnBody), so it must stay at one
// address while `easy` exists; the lists therefore hold it by pointer.
struct Transfer {
    std::uint64_t id = 0;
    HttpRequest request;
    Clock::time_point startedAt{};
    Clock::time_point lowSpeedStartedAt{};  // on the low-speed clock
    CURL* easy = nullptr;
    curl_slist* headerList = nullptr;
    char errorBuffer[CURL_ERROR_SIZE] = {};
    HttpResponse response;

    // Bytes moved (both ways) as last seen, for the low-speed limit.
    std::deque<std::pair<Clock::time_point, curl_off_t>> moved;
    CancellationRegistration cancelRegistration;
    std::shared_ptr<std::atomic<bool>> cancelRequested;

    bool isDownload = false;
    std::filesystem::path target;
    posix::AtomicReplacement file;
    // Set at the first body bytes of a download, when bodyToFile is decided.
    bool sinkChosen = false;
    bool bodyToFile = false;
    // Bytes written to the temporary file; set back to 0 when the file is not kept.
    std::int64_t written = 0;
    std::error_code fileError;
    std::shared_ptr<ProgressChannel> progress;
    // Send: the answer went past request.maxResponseBytes.
    bool tooLarge = false;

    TaskCompletionSource<HttpResponse> sendDone;
    TaskCompletionSource<DownloadResult> downloadDone;

    // The easy handle refers to the header list, so it goes first. It must already have been
    // removed from the multi handle by then.
    ~Transfer() {
        if (easy) curl_easy_cleanup(easy);
        if (headerList) curl_slist_free_all(headerList);
    }
};

namespace {

// The fields of the last answer, through libcurl's header store (no
// interim 1xx answers, no trailers; after redirects, the final answer's).
void ReadHeaders(CURL* easy, HttpHeaders& headers) {
    headers.Clear();
    curl_header* previous = nullptr;
    while (curl_header* h = curl_easy_nextheader(easy, CURLH_HEADER, -1, previous)) {
        headers.Add(h->name, h->value ? h->value : "");
        previous = h;
    }
}

// Returning less than `len` makes curl abort the transfer with CURLE_WRITE_ERROR. Before doing so
// this sets tooLarge or fileError, from which Finish builds the error the caller sees.
size_t OnBody(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t len = size * count;
    if (!t->isDownload) {
        const std::size_t limit = t->request.maxResponseBytes;
        if (limit > 0) {
            // A declared length over the limit fails before any of the body is kept.
            curl_off_t declared = -1;
            if (t->response.body.empty()) curl_easy_getinfo(t->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &declared);
            // The second test compares with the room left: with a limit of 100 and 80 bytes held,
            // a chunk of 30 exceeds the remaining 20 and stops the transfer. The subtraction
            // cannot wrap, since the body never grows past the limit.
            if ((declared > 0 && static_cast<std::uint64_t>(declared) > limit) ||
                len > limit - t->response.body.size()) {
                t->tooLarge = true;
                // Swapping with an empty string gives the memory back, which clear() need not do.
                std::string().swap(t->response.body);
                return 0;
            }
        }
        t->response.body.append(data, len);
        return len;
    }
    if (!t->sinkChosen) {
        t->sinkChosen = true;
        long code = 0;
        curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &code);
        // Only a 2xx body belongs in the target file. Any other answer is an error page and goes
        // into the response, so an existing target is not replaced by it.
        t->bodyToFile = code >= 200 && code < 300;
        if (t->bodyToFile) {
            if (const int err = t->file.Open(t->target)) {
                t->fileError = std::error_code(err, std::generic_category());
                return 0;
            }
            curl_off_t length = -1;
            curl_easy_getinfo(t->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
            if (t->progress) t->progress->total.store(length >= 0 ? length : -1);
        }
    }
    if (!t->bodyToFile) {
        // Bytes past the limit are dropped but still reported as taken, so the transfer ends with
        // its HTTP status and not with a write error.
        if (t->response.body.size() < kMaxErrorBody)
            t->response.body.append(data, std::min(len, kMaxErrorBody - t->response.body.size()));
        return len;
    }
    if (const int err = t->file.Write(std::string_view(data, len))) {
        t->fileError = std::error_code(err, std::generic_category());
        return 0;
    }
    t->written += static_cast<std::int64_t>(len);
    if (t->progress) {
        // Stored before Report, so that a report already waiting picks up this figure as well.
        t->progress->received.store(t->written);
        ProgressChannel::Report(t->progress);
    }
    return len;
}

}  // namespace

// The worker behind a client. The transfer thread holds a shared_ptr to it while it runs, cancel
// callbacks only a weak one. m_ guards inbox_, cancels_ and stopping_, and also the moment multi_
// is given up; the waiting and active lists are local to Run and need no lock.
class CurlHttpClient::Core : public std::enable_shared_from_this<CurlHttpClient::Core> {
public:
    explicit Core(CurlHttpClientOptions options) : options_(std::move(options)) {
        GlobalInit();
        multi_ = curl_multi_init();
        if (!multi_) throw InvalidOperationException("curl_multi_init failed.");
        curl_multi_setopt(multi_, CURLMOPT_MAXCONNECTS, static_cast<long>(options_.maxCachedConnections));
    }

    // Separate from the constructor because shared_from_this works only once a shared_ptr owns the
    // object.
    void Start() {
        worker_ = std::thread([self = shared_from_this()] { self->Run(); });
    }

    // The order follows the flow of work: the transfer thread hands downloads to the commit
    // threads, and those hand completions to the progress thread. Each stage is ended and drained
    // before the next one is stopped; stopping the progress thread first would leave it unable to
    // take the last completions.
    void Shutdown() {
        {
            std::lock_guard lock(m_);
            stopping_ = true;
            WakeLocked();
        }
        // A thread cannot join itself; the shared_ptr held by its function keeps the core alive
        // until Run returns.
        if (worker_.get_id() == std::this_thread::get_id())
            worker_.detach();
        else if (worker_.joinable())
            worker_.join();
        // The last reports and the completions they precede.
        for (auto& worker : commitWorkers_) {
            // A worker's own thread cannot wait for its queue to become idle, because the job it
            // is running is part of that queue.
            if (!worker.IsWorkerThread()) worker.WaitIdle();
            worker.Stop();
        }
        if (!progressWorker_.IsWorkerThread()) progressWorker_.WaitIdle();
        progressWorker_.Stop();
    }

    SerialWorker& ProgressWorker() { return progressWorker_; }

    // The transfer thread, a commit thread or the progress thread.
    bool IsOwnThread() const {
        if (worker_.get_id() == std::this_thread::get_id() || progressWorker_.IsWorkerThread()) return true;
        for (const auto& worker : commitWorkers_)
            if (worker.IsWorkerThread()) return true;
        return false;
    }

    // Takes ownership of the transfer. It ends in Finish in either case: through the transfer
    // thread, or right here when the client is already shutting down.
    void Enqueue(std::unique_ptr<Transfer> t, const CancellationToken& token) {
        const auto id = t->id;
        // Counted before the transfer is handed over, so that the decrement in Finish cannot come
        // first and wrap the count below zero.
        ++pending_;
        ++g_transfersInProcess;
        if (token.CanBeCanceled()) {
            // Registered before the worker can see the transfer; the flag
            // covers a cancel that arrives before the transfer is queued.
            // The registration ends with the transfer.
            t->cancelRequested = std::make_shared<std::atomic<bool>>(false);
            // The weak pointer keeps a long-lived token from holding the core; a cancel after the
            // core is gone only sets the flag.
            t->cancelRegistration = token.Register([weak = weak_from_this(), id, flag = t->cancelRequested] {
                flag->store(true);
                if (auto core = weak.lock()) core->RequestCancel(id);
            });
        }
        {
            std::lock_guard lock(m_);
            if (!stopping_) {
                inbox_.push_back(std::move(t));
                WakeLocked();
            }
        }
        // `t` is still set only if the client was stopping, since queueing moves it away. Finish
        // runs outside the lock because completing a task may run the caller's code.
        if (t) Finish(std::move(t), HttpError::Canceled, "The HTTP client was shut down.");
    }

    // Only notes the id; the transfer thread does the work. An id that is no longer waiting or
    // active is ignored there, so canceling a finished request does nothing.
    void RequestCancel(std::uint64_t id) {
        std::lock_guard lock(m_);
        if (stopping_) return;
        cancels_.push_back(id);
        WakeLocked();
    }

    std::uint64_t NextId() { return nextId_++; }
    std::size_t Pending() const { return pending_.load(); }
    const CurlHttpClientOptions& Options() const { return options_; }

private:
    void WakeLocked() {
        // Wakes the transfer thread from curl_multi_poll, the one multi-handle call made from
        // other threads. Holding m_ keeps Run from cleaning the handle up between the test and the
        // call.
        if (multi_) curl_multi_wakeup(multi_);
    }

    // Each pass takes in new work and cancels, starts transfers while there is room, lets curl
    // move data, collects what has ended, checks the low-speed limits, finishes the ended
    // transfers and then sleeps in curl_multi_poll until something happens. All curl work on the
    // handles stays on this thread apart from the wake-up.
    void Run() {
        std::deque<std::unique_ptr<Transfer>> waiting;
        std::unordered_map<CURL*, std::unique_ptr<Transfer>> active;
        // Transfers that ended in this pass. They are finished only after both lists are up to
        // date, so completing a task never happens in the middle of walking a list.
        struct Done {
            std::unique_ptr<Transfer> transfer;
            CURLcode code;
            HttpError error;
            std::string message;
        };
        for (;;) {
            std::vector<std::unique_ptr<Transfer>> incoming;
            std::vector<std::uint64_t> cancels;
            bool stopping;
            {
                // The lists are swapped out so the lock is held only briefly and callers are not
                // held up by the transfers.
                std::lock_guard lock(m_);
                incoming.swap(inbox_);
                cancels.swap(cancels_);
                stopping = stopping_;
            }
            // Added before the cancels are applied, so a cancel taken in the same pass finds its
            // transfer.
            for (auto& t : incoming) waiting.push_back(std::move(t));

            std::vector<Done> done;
            // The handle is passed by value because callers take it from a map key, which erase
            // destroys. It leaves the multi handle before its Transfer can be freed.
            auto cancelActive = [&](CURL* easy, const char* message) {
                auto it = active.find(easy);
                curl_multi_remove_handle(multi_, easy);
                done.push_back({std::move(it->second), CURLE_OK, HttpError::Canceled, message});
                active.erase(it);
            };
            for (auto id : cancels) {
                auto w = std::find_if(waiting.begin(), waiting.end(), [&](auto& t) { return t->id == id; });
                if (w != waiting.end()) {
                    done.push_back({std::move(*w), CURLE_OK, HttpError::Canceled, "The request was canceled."});
                    waiting.erase(w);
                    continue;
                }
                auto a = std::find_if(active.begin(), active.end(), [&](auto& kv) { return kv.second->id == id; });
                if (a != active.end()) cancelActive(a->first, "The request was canceled.");
            }
            // Shutdown does not wait for transfers to run to their end: waiting and active ones
            // alike complete as canceled, and then the loop ends.
            if (stopping) {
                for (auto& t : waiting)
                    done.push_back({std::move(t), CURLE_OK, HttpError::Canceled, "The HTTP client was shut down."});
                waiting.clear();
                while (!active.empty()) cancelActive(active.begin()->first, "The HTTP client was shut down.");
                for (auto& d : done) Finish(std::move(d.transfer), d.code, d.error, std::move(d.message));
                break;
            }

            // Transfers beyond the limit stay in `waiting` and start in the order they came in.
            // With a limit of 2 and 5 requests, three wait until a slot is free.
            while (active.size() < options_.maxConcurrentTransfers && !waiting.empty()) {
                auto t = std::move(waiting.front());
                waiting.pop_front();
                // A cancel can come before its transfer has reached the inbox; its id then matched
                // nothing above, and only the flag still tells of it.
                if (t->cancelRequested && t->cancelRequested->load()) {
                    done.push_back({std::move(t), CURLE_OK, HttpError::Canceled, "The request was canceled."});
                    continue;
                }
                std::string problem;
                const HttpError error = Begin(*t, problem);
                if (error != HttpError::None) {
                    done.push_back({std::move(t), CURLE_OK, error, std::move(problem)});
                    continue;
                }
                CURL* easy = t->easy;
                active.emplace(easy, std::move(t));
            }

            int running = 0;
            curl_multi_perform(multi_, &running);
            int left = 0;
            while (CURLMsg* msg = curl_multi_info_read(multi_, &left)) {
                if (msg->msg != CURLMSG_DONE) continue;
                auto it = active.find(msg->easy_handle);
                if (it == active.end()) continue;
                // Copied first, because the message is no longer valid after its handle has been
                // removed.
                const CURLcode code = msg->data.result;
                curl_multi_remove_handle(multi_, msg->easy_handle);
                // With HttpError::None the curl code decides: Finish maps it to an error, or to
                // success for CURLE_OK.
                done.push_back({std::move(it->second), code, HttpError::None, {}});
                active.erase(it);
            }

            // The longest sleep. Socket activity, curl's own timers and WakeLocked end it sooner.
            // A stalled transfer causes none of these, so a low-speed limit shortens the sleep.
            auto wait = std::chrono::milliseconds(1000);
            const auto now = LowSpeedNow();
            std::vector<CURL*> tooSlow;
            for (auto& [easy, t] : active) {
                if (!HasLowSpeedLimit(t->request)) continue;
                wait = std::min(wait, std::chrono::duration_cast<std::chrono::milliseconds>(kLowSpeedCheckInterval));
                if (BelowLowSpeedLimit(*t, now)) tooSlow.push_back(easy);
            }
            // Ended in a second loop, because erasing from `active` inside the first would
            // invalidate its iterator.
            for (CURL* easy : tooSlow) {
                auto it = active.find(easy);
                const HttpRequest& r = it->second->request;
                std::string message = "Fewer than " + std::to_string(r.lowSpeedBytesPerSecond) +
                                      " bytes per second arrived during the last " + std::to_string(r.lowSpeedSeconds) +
                                      " seconds.";
                curl_multi_remove_handle(multi_, easy);
                done.push_back({std::move(it->second), CURLE_OK, HttpError::Timeout, std::move(message)});
                active.erase(it);
            }

            const bool finishedSome = !done.empty();
            for (auto& d : done) Finish(std::move(d.transfer), d.code, d.error, std::move(d.message));
            // Finished transfers have freed slots, so waiting ones start at once instead of after
            // the sleep.
            if (finishedSome && !waiting.empty()) continue;

            // A wake-up sent since the inbox was taken is not lost: curl remembers it and this
            // call returns immediately.
            curl_multi_poll(multi_, nullptr, 0, static_cast<int>(wait.count()), nullptr);
        }
        CURLM* multi;
        {
            std::lock_guard lock(m_);
            // Cleared under the lock before the cleanup, so that a later WakeLocked sees null and
            // not a freed handle.
            multi = std::exchange(multi_, nullptr);
        }
        curl_multi_cleanup(multi);
    }

    // The options may supply another clock for the low-speed limit; elapsed times use the steady
    // clock regardless.
    Clock::time_point LowSpeedNow() const { return options_.lowSpeedClock ? options_.lowSpeedClock() : Clock::now(); }

    static bool HasLowSpeedLimit(const HttpRequest& r) { return r.lowSpeedBytesPerSecond > 0 && r.lowSpeedSeconds > 0; }

    // True when fewer than limit x time bytes moved (either way) during the
    // last `lowSpeedSeconds` of the transfer. Counted from the start, so a
    // stall ends the transfer after that time whatever came before it.
    static bool BelowLowSpeedLimit(Transfer& t, Clock::time_point now) {
        const HttpRequest& r = t.request;
        curl_off_t down = 0, up = 0;
        long headerBytes = 0;
        curl_easy_getinfo(t.easy, CURLINFO_SIZE_DOWNLOAD_T, &down);
        curl_easy_getinfo(t.easy, CURLINFO_SIZE_UPLOAD_T, &up);
        curl_easy_getinfo(t.easy, CURLINFO_HEADER_SIZE, &headerBytes);
        const curl_off_t total = down + up + headerBytes;
        auto& moved = t.moved;
        // A count of 0 at the start gives the first window something to compare with.
        if (moved.empty()) moved.emplace_back(t.lowSpeedStartedAt, 0);
        if (moved.back().second != total) {
            // A change soon after the newest sample updates that sample and keeps its time, so the
            // list gains at most about one entry per 50 ms. The starting entry is left alone, or
            // the first bytes would disappear from the count.
            if (now - moved.back().first < kLowSpeedSampleStep && moved.size() > 1)
                moved.back().second = total;
            else
                moved.emplace_back(now, total);
        }
        const auto window = std::chrono::seconds(r.lowSpeedSeconds);
        const auto since = now - window;
        // Keep the newest count taken at or before the window's start.
        while (moved.size() > 1 && moved[1].first <= since) moved.pop_front();
        // No verdict before one full window has passed, so a slow start alone does not end a
        // transfer.
        if (now - t.lowSpeedStartedAt < window) return false;
        // With 1000 bytes per second over 30 seconds, 30000 bytes are needed. If the count was
        // 50000 at second 10 and is 70000 at second 40, only 20000 moved and the transfer is too
        // slow.
        const curl_off_t needed = static_cast<curl_off_t>(r.lowSpeedBytesPerSecond) * r.lowSpeedSeconds;
        return total - moved.front().second < needed;
    }

    // Sets up the easy handle and adds it to the multi handle.
    HttpError Begin(Transfer& t, std::string& problem) {
        t.startedAt = Clock::now();
        t.lowSpeedStartedAt = LowSpeedNow();
        // The folder is made before anything is sent, so a target that cannot be created costs no
        // request.
        if (t.isDownload) {
            std::error_code ec;
            const auto parent = t.target.parent_path();
            if (!parent.empty()) std::filesystem::create_directories(parent, ec);
            if (ec) {
                t.fileError = ec;
                problem = "Cannot create the folder " + parent.string() + ": " + ec.message() + ".";
                return HttpError::FileError;
            }
        }
        t.easy = curl_easy_init();
        if (!t.easy) {
            problem = "curl_easy_init failed.";
            return HttpError::Other;
        }
        CURL* e = t.easy;
        const HttpRequest& r = t.request;
        curl_easy_setopt(e, CURLOPT_PRIVATE, &t);
        curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t.errorBuffer);
        curl_easy_setopt(e, CURLOPT_URL, r.url.c_str());
        // Keeps libcurl from using signals for its time-outs, which does not work in a process
        // with several threads.
        curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
        // A redirect to any other protocol ends the transfer, and MapCurlError turns that into
        // BadResponse.
        curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, r.followRedirects ? 1L : 0L);
        curl_easy_setopt(e, CURLOPT_MAXREDIRS, static_cast<long>(r.maxRedirects));
        curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, ToMilliseconds(r.timeoutSeconds));
        curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, ToMilliseconds(r.connectTimeoutSeconds));
        curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
        // 2 is the setting that requires the certificate to match the host name.
        curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
        if (!options_.caBundlePath.empty()) curl_easy_setopt(e, CURLOPT_CAINFO, options_.caBundlePath.c_str());
        if (!options_.userAgent.empty()) curl_easy_setopt(e, CURLOPT_USERAGENT, options_.userAgent.c_str());
        curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &OnBody);
        curl_easy_setopt(e, CURLOPT_WRITEDATA, &t);
        if (t.isDownload) curl_easy_setopt(e, CURLOPT_BUFFERSIZE, kDownloadBufferSize);

        // curl keeps the pointer and does not copy the body, which lives in the Transfer for as
        // long as the handle does. The explicit size lets the body contain NUL bytes.
        auto sendBody = [&] {
            curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r.body.size()));
            curl_easy_setopt(e, CURLOPT_POSTFIELDS, r.body.data());
        };
        switch (r.method) {
            case HttpMethod::Get: curl_easy_setopt(e, CURLOPT_HTTPGET, 1L); break;
            case HttpMethod::Head: curl_easy_setopt(e, CURLOPT_NOBODY, 1L); break;
            case HttpMethod::Post: sendBody(); break;
            case HttpMethod::Put:
                // Passing a body makes curl prepare a POST; the custom request that follows
                // changes only the verb on the request line.
                sendBody();
                curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, "PUT");
                break;
            case HttpMethod::Delete:
                // Without this test an empty body would still be sent as a form post of length 0.
                if (!r.body.empty()) sendBody();
                curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, "DELETE");
                break;
        }

        bool hasExpect = false;
        for (const auto& [name, value] : r.headers) {
            if (HttpHeaders::NameEquals(name, "Expect")) hasExpect = true;
            // "Name;" is how curl sends a header with an empty value.
            const std::string line = value.empty() ? name + ";" : name + ": " + value;
            t.headerList = curl_slist_append(t.headerList, line.c_str());
        }
        // No 100-continue round trip for larger bodies.
        if (!hasExpect) t.headerList = curl_slist_append(t.headerList, "Expect:");
        // curl uses the list without copying it, so it stays in the Transfer until the handle is
        // gone.
        curl_easy_setopt(e, CURLOPT_HTTPHEADER, t.headerList);

        if (curl_multi_add_handle(multi_, e) != CURLM_OK) {
            problem = "curl_multi_add_handle failed.";
            return HttpError::Other;
        }
        return HttpError::None;
    }

public:
    // Completes the transfer's task. Called without any lock held.
    void Finish(std::unique_ptr<Transfer> t, HttpError error, std::string message) {
        Finish(std::move(t), CURLE_OK, error, std::move(message));
    }

private:
    // The end of every transfer, whether it ran or not. An `error` chosen by the caller wins; the
    // curl code is looked at only when there is none. Responses complete at once, while downloads
    // first have their file moved or removed.
    void Finish(std::unique_ptr<Transfer> t, CURLcode code, HttpError error, std::string message) {
        HttpResponse& resp = t->response;
        // There is no easy handle when the transfer ended before Begin created one; the response
        // then names the requested URL.
        if (t->easy) {
            long status = 0;
            curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &status);
            resp.statusCode = static_cast<int>(status);
            // A status of 0 means no answer arrived, so there are no fields to read.
            if (status > 0) ReadHeaders(t->easy, resp.headers);
            char* url = nullptr;
            if (curl_easy_getinfo(t->easy, CURLINFO_EFFECTIVE_URL, &url) == CURLE_OK && url) resp.effectiveUrl = url;
            char* redirect = nullptr;
            // curl fills this in only for a redirect it did not follow.
            if (curl_easy_getinfo(t->easy, CURLINFO_REDIRECT_URL, &redirect) == CURLE_OK && redirect) {
                // curl rewrites what it resolves; an address of another kind
                // (an app-store link) is the caller's business, kept exactly.
                const auto location = resp.headers.Get("Location");
                resp.redirectUrl = location && HasForeignScheme(*location) ? *location : redirect;
            }
            long redirects = 0;
            curl_easy_getinfo(t->easy, CURLINFO_REDIRECT_COUNT, &redirects);
            resp.redirectCount = static_cast<int>(redirects);
        } else {
            resp.effectiveUrl = t->request.url;
        }
        // Still at its initial value when the transfer never began, in which case no duration is
        // set.
        if (t->startedAt != Clock::time_point{})
            resp.elapsedSeconds = std::chrono::duration<double>(Clock::now() - t->startedAt).count();

        if (error == HttpError::None && code != CURLE_OK) {
            error = MapCurlError(code);
            // The buffer holds the more specific text when curl wrote one; otherwise the general
            // text for the code is used.
            message = t->errorBuffer[0] ? t->errorBuffer : curl_easy_strerror(code);
            // A write error has three possible causes: the size limit, a file error, which keeps
            // the FileError from MapCurlError, or neither of them, which becomes Other.
            if (code == CURLE_WRITE_ERROR && t->tooLarge) {
                error = HttpError::ResponseTooLarge;
                message = "answer larger than " + std::to_string(t->request.maxResponseBytes) + " bytes";
            } else if (code == CURLE_WRITE_ERROR && t->fileError)
                message = "Cannot write " + t->file.TemporaryPath().string() + ": " + t->fileError.message() + ".";
            else if (code == CURLE_WRITE_ERROR)
                error = HttpError::Other;
            else if (code == CURLE_OUT_OF_MEMORY && RequestWasSent(t->easy)) {
                // Past the request, curl runs out of room only for an answer
                // header beyond its limit.
                error = HttpError::BadResponse;
                message = "The answer's header is too large: " + message;
            }
        }
        resp.error = error;
        resp.errorMessage = std::move(message);

        if (t->isDownload) {
            // The file's fsync and rename take milliseconds on a disk: they run
            // on a thread of their own so the transfer thread goes on with the
            // other transfers. A download whose progress reports run on the
            // progress thread completes there, after its last report.
            const bool afterReports = t->progress && !t->progress->onMain;
            // Shared ownership makes the job below copyable: it is passed to a worker and may
            // still have to run here if the worker refuses it.
            auto transfer = std::shared_ptr<Transfer>(std::move(t));
            auto finish = [this, transfer, afterReports] {
                // Comes first, as a failed move changes the error, the message and the byte count
                // that are copied into the result.
                FinishFile(*transfer);
                auto result = std::make_shared<DownloadResult>();
                result->path = transfer->target;
                result->bytesWritten = transfer->written;
                result->fileError = transfer->fileError;
                result->response = std::move(transfer->response);
                auto tcs = transfer->downloadDone;
                // The client's count drops before the task completes, so code continuing from the
                // result no longer sees this download as pending. The process-wide count drops
                // only after the result is set, which is what WaitForNoTransfers relies on.
                --pending_;
                auto complete = [tcs, result]() mutable {
                    tcs.TrySetResult(std::move(*result));
                    TransferEnded();
                };
                // Posted behind the last report that FinishFile queued, so the handler has seen
                // the final figures before the task completes. If the worker refuses the job, the
                // task is completed here and is not left open.
                if (!afterReports || !progressWorker_.Post(complete)) complete();
            };
            // Several at once: the file system groups their flushes. Without
            // a flush the rename is quick enough to run here.
            if (!transfer->request.flushDownload) return finish();
            // The workers take turns: the fifth download goes to the first one again.
            auto& worker = commitWorkers_[nextCommitWorker_++ % commitWorkers_.size()];
            if (!worker.Post(finish)) finish();
        } else {
            auto tcs = t->sendDone;
            HttpResponse out = std::move(t->response);
            // The task source and the response are taken out first, because this frees the
            // transfer with its curl handle and cancel registration before the caller's code can
            // run.
            t.reset();
            --pending_;
            tcs.TrySetResult(std::move(out));
            TransferEnded();
        }
    }

    // Moves the temporary file onto the target (durably), or removes it.
    void FinishFile(Transfer& t) {
        HttpResponse& resp = t.response;
        int err = 0;
        const bool keep = resp.IsSuccess();
        // An empty 2xx body never reached the write callback.
        if (keep && !t.file.IsOpen()) err = t.file.Open(t.target);
        if (keep && !err) err = t.file.Commit(t.request.flushDownload);
        if (keep && err) {
            t.fileError = std::error_code(err, std::generic_category());
            resp.error = HttpError::FileError;
            resp.errorMessage = "Cannot save " + t.target.string() + ": " + t.fileError.message() + ".";
        }
        if (!keep || err) {
            t.file.Discard();
            t.written = 0;
            return;
        }
        if (t.progress) {
            t.progress->received.store(t.written);
            // When no length was announced, the total is now known. After 5000 bytes it goes from
            // -1 to 5000, and the last report carries a fraction of 1.
            if (t.progress->total.load() < 0) t.progress->total.store(t.written);
            ProgressChannel::Report(t.progress);
        }
    }

    CurlHttpClientOptions options_;
    mutable std::mutex m_;
    CURLM* multi_ = nullptr;
    std::vector<std::unique_ptr<Transfer>> inbox_;
    std::vector<std::uint64_t> cancels_;
    bool stopping_ = false;
    std::atomic<std::size_t> pending_{0};
    std::atomic<std::uint64_t> nextId_{1};
    std::thread worker_;
    // Runs progress handlers of downloads started off the main thread.
    SerialWorker progressWorker_{"HttpProgress"};
    // Moves finished downloads onto their targets.
    std::array<SerialWorker, 4> commitWorkers_{SerialWorker("HttpCommit"), SerialWorker("HttpCommit"),
                                               SerialWorker("HttpCommit"), SerialWorker("HttpCommit")};
    std::size_t nextCommitWorker_ = 0;  // transfer thread only
};

CurlHttpClient::CurlHttpClient(CurlHttpClientOptions options) {
    // With 0 no transfer would ever start, and its task would stay open until shutdown.
    if (options.maxConcurrentTransfers == 0)
        throw ArgumentOutOfRangeException("maxConcurrentTransfers must be at least 1.", "maxConcurrentTransfers");
    core_ = std::make_shared<Core>(std::move(options));
    core_->Start();
}

namespace {
std::mutex g_shutdownsMutex;
std::condition_variable g_shutdownsDone;
std::size_t g_shutdowns = 0;
}  // namespace

CurlHttpClient::~CurlHttpClient() {
    if (!core_->IsOwnThread()) {
        // Blocks until the client's threads are done. Requests still running end as canceled, and
        // their tasks are completed before this returns.
        core_->Shutdown();
        return;
    }
    // Called back on one of the client's threads: that thread cannot wait for
    // itself. The shutdown runs beside it and completes once the callback has
    // returned; the core lives until then.
    {
        std::lock_guard lock(g_shutdownsMutex);
        // Counted before the thread starts, so WaitForShutdowns cannot see 0 while this shutdown
        // is still to come.
        ++g_shutdowns;
    }
    std::thread([core = std::move(core_)]() mutable {
        core->Shutdown();
        // Released before the count drops, so a waiter does not return while this thread still
        // holds the core.
        core.reset();
        std::lock_guard lock(g_shutdownsMutex);
        --g_shutdowns;
        g_shutdownsDone.notify_all();
    }).detach();
}

// False when shutdowns handed to a separate thread are still running after the timeout. Ordinary
// destructor calls are not counted, as they wait by themselves.
bool CurlHttpClient::WaitForShutdowns(std::chrono::microseconds timeout) {
    std::unique_lock lock(g_shutdownsMutex);
    return g_shutdownsDone.wait_for(lock, timeout, [] { return g_shutdowns == 0; });
}

const CurlHttpClientOptions& CurlHttpClient::Options() const { return core_->Options(); }

std::size_t CurlHttpClient::PendingTransfers() const { return core_->Pending(); }

std::size_t CurlHttpClient::TransfersInProcess() { return g_transfersInProcess.load(); }

// False when the timeout passes first. It covers the transfers of all clients in the process, not
// those of one.
bool CurlHttpClient::WaitForNoTransfers(std::chrono::microseconds timeout) {
    std::unique_lock lock(NoTransfersMutex());
    return NoTransfers().wait_for(lock, timeout, [] { return g_transfersInProcess.load() == 0; });
}

Task<HttpResponse> CurlHttpClient::Send(HttpRequest request, CancellationToken token) {
    // Encoded before validation, so the checks, the request and the reported effectiveUrl all use
    // the same address.
    request.url = EncodeUrl(request.url);
    if (auto bad = ValidateRequest(request)) {
        bad->effectiveUrl = request.url;
        // A bad request does not throw; the caller gets a task that is already complete and
        // carries the failure.
        return FromResult(std::move(*bad));
    }
    if (token.IsCancellationRequested()) {
        auto r = HttpResponse::Failure(HttpError::Canceled, "The request was canceled.");
        r.effectiveUrl = request.url;
        return FromResult(std::move(r));
    }
    auto t = std::make_unique<Transfer>();
    t->id = core_->NextId();
    t->request = std::move(request);
    // Taken before Enqueue, because the transfer is moved away there and may already be finished
    // and freed when the call returns.
    auto task = t->sendDone.GetTask();
    core_->Enqueue(std::move(t), token);
    return task;
}

Task<DownloadResult> CurlHttpClient::Download(HttpRequest request, std::filesystem::path target,
                                              ProgressCallback progress, CancellationToken token) {
    request.url = EncodeUrl(request.url);
    // Uses request.url and target by reference, so it may be called only before they are moved
    // into the transfer.
    auto fail = [&](HttpResponse r) {
        r.effectiveUrl = request.url;
        DownloadResult result;
        result.path = target;
        result.response = std::move(r);
        return FromResult(std::move(result));
    };
    if (auto bad = ValidateRequest(request)) return fail(std::move(*bad));
    // A path such as "folder/" has no file name and is refused here.
    if (target.empty() || !target.has_filename())
        return fail(HttpResponse::Failure(HttpError::InvalidRequest, "The download target is not a file path."));
    if (token.IsCancellationRequested())
        return fail(HttpResponse::Failure(HttpError::Canceled, "The request was canceled."));
    auto t = std::make_unique<Transfer>();
    t->id = core_->NextId();
    t->request = std::move(request);
    t->isDownload = true;
    t->target = std::move(target);
    if (progress) {
        t->progress = std::make_shared<ProgressChannel>();
        t->progress->callback = std::move(progress);
        // The thread that calls Download decides where its handler runs: the main thread's queue
        // when called there, otherwise the client's progress thread.
        t->progress->onMain = main_thread::IsMainThread();
        t->progress->worker = &core_->ProgressWorker();
    }
    auto task = t->downloadDone.GetTask();
    core_->Enqueue(std::move(t), token);
    return task;
}

}  // namespace velmora::platform::http
