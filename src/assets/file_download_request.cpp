/*
 * Downloads one file with two cooperating threads: the HTTP client's thread moves the bytes and
 * reports progress and completion, while a pool thread counts half-second steps without a report
 * and cancels a stalled transfer. StartDownload checks the destination, installs the handlers,
 * starts the transfer and then queues the worker. Failure and success end in FailRequest or
 * Succeed, where an exchange on ended_ lets the first outcome win and drops later ones. The
 * threads share atomics for the flags, with m_ and cv_ for the wake-ups, the error text and the
 * manual step counts.
 */
#include <velmora/assets/file_download_request.h>

#include <chrono>
#include <deque>
#include <filesystem>
#include <thread>
#include <vector>

#include <velmora/assets/cache.h>
#include <velmora/assets/status_codes.h>
#include <velmora/foundation/file_utility.h>
#include <velmora/foundation/thread_utility.h>
#include <velmora/logging/log.h>
#include <velmora/support/errors.h>
#include <velmora/support/format.h>

namespace velmora::assets {

namespace {

namespace fs = std::filesystem;

// A watched download holds its thread until the transfer ends. With 64 being watched, the transfer
// of a 65th already runs, but its no-progress steps are counted once a thread comes free.
constexpr std::size_t kMaxPoolThreads = 64;
// Set by the pool's destructor and read in the worker's wait condition, so that workers leave
// their loops before their transfers end.
std::atomic<bool> g_shuttingDown{false};

// Manual no-progress checks (tests): the downloads they step.
std::atomic<bool> g_manualChecks{false};
std::mutex g_manualMutex;
std::vector<std::weak_ptr<FileDownloadRequest>> g_manualRequests;

// A used-up quota (EDQUOT) counts as a full disk, so both lead to the same NoSpaceOnDisk outcome.
bool IsDiskFull(const std::error_code& ec) {
    return ec == std::errc::no_space_on_device || ec.value() == ENOSPC || ec.value() == EDQUOT;
}

class DownloadPool {
public:
    ~DownloadPool() {
        {
            // stop_ changes under the lock, so a thread that has just tested its wait condition
            // cannot miss the notification below.
            std::lock_guard lock(m_);
            stop_ = true;
        }
        // Set before the joins, which would otherwise last until the watched transfers finished or
        // timed out.
        g_shuttingDown = true;
        cv_.notify_all();
        for (auto& t : threads_)
            if (t.joinable()) t.join();
    }

    void Post(std::shared_ptr<FileDownloadRequest> request) {
        std::lock_guard lock(m_);
        queue_.push_back(std::move(request));
        // Threads that were notified but have not woken yet still count as idle, hence the
        // comparison with the queue's length rather than with zero. With one idle thread and two
        // quick posts, the first sees 1 < 1 and notifies; the second sees 1 < 2 and adds a thread.
        if (idle_ < queue_.size() && threads_.size() < kMaxPoolThreads)
            threads_.emplace_back([this] { Run(); });
        else
            cv_.notify_one();
    }

private:
    void Run();

    std::mutex m_;
    std::condition_variable cv_;
    std::deque<std::shared_ptr<FileDownloadRequest>> queue_;
    std::vector<std::thread> threads_;
    // Threads inside the wait in Run; changed and read under m_.
    std::size_t idle_ = 0;
    bool stop_ = false;
};

DownloadPool& Pool() {
    // The shared HTTP client outlives the pool: the pool's threads wait on
    // its transfers until they are joined.
    (void)CoreWebClient::DefaultHttpClient();
    static DownloadPool pool;
    return pool;
}

}  // namespace

// The friend named by FileDownloadRequest. DownloadPool sits in an unnamed namespace, which the
// header cannot name, so it reaches the private RunWorker through this class.
class FileDownloadProcessorAccess {
public:
    static void Run(FileDownloadRequest& r);
};

void DownloadPool::Run() {
    std::unique_lock lock(m_);
    for (;;) {
        ++idle_;
        cv_.wait(lock, [&] { return stop_ || !queue_.empty(); });
        --idle_;
        // An empty queue here means stop_ was set. While requests remain queued the thread keeps
        // taking them, so the queue is drained before the pool is gone.
        if (queue_.empty()) return;
        auto request = std::move(queue_.front());
        queue_.pop_front();
        // The watch lasts as long as the transfer; holding m_ would block Post and the other
        // threads.
        lock.unlock();
        FileDownloadProcessorAccess::Run(*request);
        // Drops the reference before the lock is taken again: it may be the last one, and the
        // request's destructor then runs outside m_.
        request.reset();
        lock.lock();
    }
}

void FileDownloadProcessorAccess::Run(FileDownloadRequest& r) { r.RunWorker(); }

void FileDownloadProcessor::CreateRequest(std::shared_ptr<FileDownloadRequest> request) {
    Pool().Post(std::move(request));
}

FileDownloadRequest::FileDownloadRequest(std::string url, std::string absoluteDestination, std::int32_t timeout)
    : fileUrl_(std::move(url)),
      destinationPath_(std::move(absoluteDestination)),
      request_(std::make_unique<CoreWebClient>()) {
    if (timeout >= 1) request_->timeout = timeout;
}

FileDownloadRequest::FileDownloadRequest(std::string url, const std::string& relativeDestination,
                                         foundation::TargetDirectory directory, std::int32_t timeout)
    : FileDownloadRequest(std::move(url), foundation::FileUtility::GetGlobalPathToFile(relativeDestination, directory),
                          timeout) {
    // An empty global path marks an unusable destination. The constructor throws, as there is no
    // finished request yet that could report the failure by its events.
    if (destinationPath_.empty())
        throw ArgumentException("Download destination \"" + relativeDestination + "\" is not a valid path.");
}

FileDownloadRequest::~FileDownloadRequest() = default;

std::string FileDownloadRequest::Error() const {
    // FailRequest may write the text on another thread, so a copy is returned rather than a
    // reference.
    std::lock_guard lock(m_);
    return error_;
}

// Failures found here go through FailRequest like later ones, so without main-thread dispatch the
// listeners run before this method returns. Until listened_ is set below, its initial value has
// all bits set, and Executed is raised for early failures too.
void FileDownloadRequest::StartDownload() {
    std::error_code ec;
    if (!OverwriteIfExists && fs::exists(destinationPath_, ec)) {
        FailRequest(Format("Destination target file ({0}) exists. Set OverwriteIfExists to true, if you want to enable "
                           "file overwrites.",
                           destinationPath_),
                    FileDownloaderStatusCode::FileAlreadyExist);
        return;
    }
    const fs::path parent = fs::path(destinationPath_).parent_path();
    if (!parent.empty() && !fs::is_directory(parent, ec)) {
        fs::create_directories(parent, ec);
        if (ec) {
            if (IsDiskFull(ec)) {
                logging::Log::Error("Can't start download, because disk is full");
                FailRequest("There is no space on the disk to download the file",
                            FileDownloaderStatusCode::NoSpaceOnDisk);
                return;
            }
            // Fails the request like any other error saving the file: thrown
            // from here it left the download unreported (its holders waiting
            // and kept alive for ever).
            FailRequest(Format("Cannot create the folder {0}: {1}", parent.string(), ec.message()),
                        FileDownloaderStatusCode::FileSaveFailed);
            return;
        }
    }
    // Which events have listeners, read here on the subscribing thread: a
    // report from another thread then posts nothing nobody listens to.
    listened_ = (downloadProgressChanged_.HasSubscribers() ? kProgressChanged : 0) |
                (downloadProgressChangedTo_.HasSubscribers() ? kProgressChangedTo : 0) |
                (executed_.HasSubscribers() ? kExecuted : 0) | kOutcome;
    // The client belongs to this request and stores the handlers, so a strong reference in them
    // would be a cycle that never ends. The lock inside the handlers keeps the request alive for
    // the length of one report.
    std::weak_ptr<FileDownloadRequest> weak = weak_from_this();
    request_->SetDownloadProgressChanged([weak](std::int64_t, std::int64_t, int percent) {
        if (auto self = weak.lock()) self->OnProgress(percent);
    });
    request_->SetDownloadFileCompleted([weak](const DownloadFileCompletedArgs& args) {
        if (auto self = weak.lock()) self->OnCompleted(args);
    });
    // The transfer starts here, so that it does not wait for a pool thread;
    // the worker watches it.
    noProgressSteps_ = 0;
    {
        std::lock_guard lock(m_);
        // Set before the transfer starts, so that AdvanceProgressChecksForTests does not take a
        // request whose worker has yet to run for one that stopped watching.
        watching_ = true;
    }
    if (g_manualChecks.load()) {
        std::lock_guard lock(g_manualMutex);
        std::erase_if(g_manualRequests, [](const auto& w) { return w.expired(); });
        g_manualRequests.push_back(weak_from_this());
    }
    try {
        request_->DownloadFileAsync(fileUrl_, destinationPath_);
    } catch (const IOException& e) {
        // No worker gets queued on this path, so watching_ is cleared here;
        // AdvanceProgressChecksForTests would otherwise wait its full ten seconds.
        StopWatching();
        FailRequest(Format("Unhandled IO exception during file download.\n{0} ", DescribeException(e)),
                    FileDownloaderStatusCode::FileSaveFailed);
        return;
    } catch (const std::exception& e) {
        StopWatching();
        FailRequest(Format("Unhandled exception during file download.\n{0} ", DescribeException(e)),
                    FileDownloaderStatusCode::FileSaveFailed);
        return;
    }
    // The completion report may already have arrived; the worker then finds ended_ set and leaves
    // at once. The queued pointer also keeps the request alive while it is watched.
    FileDownloadProcessor::CreateRequest(shared_from_this());
}

// Ends nothing by itself: the failure is raised when the client's completion report reaches
// OnCompleted with cancelled set.
void FileDownloadRequest::CancelDownload() { request_->CancelAsync(); }

void FileDownloadRequest::SetManualProgressChecksForTests(bool manual) {
    g_manualChecks.store(manual);
    std::lock_guard lock(g_manualMutex);
    g_manualRequests.clear();
}

void FileDownloadRequest::AdvanceProgressChecksForTests(int steps) {
    // Strong references let g_manualMutex be released before any request's m_ is taken, and keep
    // the requests alive through both passes.
    std::vector<std::shared_ptr<FileDownloadRequest>> live;
    {
        std::lock_guard lock(g_manualMutex);
        for (const auto& w : g_manualRequests)
            if (auto r = w.lock()) live.push_back(std::move(r));
    }
    // Steps are granted to all requests before waiting for the first, so the workers advance side
    // by side. Grants add up: after 2 and then 3 steps, the wait is for takenSteps_ to reach 5.
    for (const auto& r : live) {
        {
            std::lock_guard lock(r->m_);
            r->allowedSteps_ += steps;
        }
        r->cv_.notify_all();
    }
    for (const auto& r : live) {
        std::unique_lock lock(r->m_);
        r->cv_.wait_for(lock, std::chrono::seconds(10),
                        [&] { return !r->watching_ || r->takenSteps_ >= r->allowedSteps_; });
    }
}

void FileDownloadRequest::StopWatching() {
    {
        std::lock_guard lock(m_);
        watching_ = false;
    }
    cv_.notify_all();
}

void FileDownloadRequest::RunWorker() {
    // The loop below runs while the count is at most the limit, so one step more than the quotient
    // is needed. 60000 ms gives 120 and a time-out after 121 silent steps, about 60.5 s; 1200 ms
    // gives 2 and ends after three steps, 1.5 s.
    const int limit = request_->timeout / ProgressCheckIntervalMs;
    const bool manual = g_manualChecks.load();
    // Until the download ends: a transfer tried again after freeing space is
    // watched like the first.
    auto over = [&] { return ended_.load() || (!request_->IsBusy() && !retrying_.load()) || g_shuttingDown.load(); };
    {
        std::unique_lock lock(m_);
        while (!over() && noProgressSteps_.load() <= limit) {
            if (manual) {
                cv_.wait(lock, [&] { return over() || allowedSteps_ > takenSteps_; });
                if (over()) break;
                ++takenSteps_;
                // Tells AdvanceProgressChecksForTests, which waits on the same condition variable,
                // that a step was taken.
                cv_.notify_all();
            } else if (cv_.wait_for(lock, std::chrono::milliseconds(ProgressCheckIntervalMs), over)) {
                // The transfer ended within this step, so the step is not counted.
                break;
            }
            noProgressSteps_.fetch_add(1);
        }
    }
    StopWatching();
    // Still busy means that the steps ran out or the pool is shutting down; both cancel the
    // transfer and end as a time-out.
    if (!ended_.load() && request_->IsBusy()) {
        // The client's cancellation report that follows changes nothing; it
        // is awaited (bounded) so that the failure is reported once the
        // client has removed its partial file.
        timingOut_.store(true);
        request_->SetDownloadProgressChanged(nullptr);
        request_->CancelAsync();
        {
            std::unique_lock lock(m_);
            cv_.wait_for(lock, std::chrono::seconds(5), [&] { return !request_->IsBusy(); });
        }
        // Has no effect when the transfer completed during the wait, because Succeed has then
        // already set ended_.
        FailRequest(FileDownloaderStatusCode::GetMessage(FileDownloaderStatusCode::Timeout),
                    FileDownloaderStatusCode::Timeout);
    }
}

void FileDownloadRequest::OnProgress(int percentage) {
    // Any report counts as a sign of life, even one that repeats the last percentage.
    noProgressSteps_.store(0);
    if (ended_.load()) return;
    const float value = static_cast<float>(percentage) / 100.f;
    // Stored before the events, so that listeners of the event without a value can read
    // DownloadProgress; 45 percent is stored as 0.45.
    downloadProgress_.store(value);
    if (listened_.load() & kProgressChanged) ExecuteEvent(downloadProgressChanged_);
    if (listened_.load() & kProgressChangedTo) ExecuteEvent(downloadProgressChangedTo_, value);
}

void FileDownloadRequest::OnCompleted(const DownloadFileCompletedArgs& args) {
    // A transfer that completed while the time-out cancelled it is complete:
    // its file is kept.
    const bool complete = !args.cancelled && !args.error && !args.fileError;
    // Left empty on purpose of order: RunWorker reports this download as Timeout, and the branch
    // below would report it as cancelled first.
    if (timingOut_.load() && !complete) {
    } else if (args.cancelled) {
        FailRequest("Request has been cancelled.", FileDownloaderStatusCode::WebRequestCanceled);
    } else if (args.fileError && IsDiskFull(args.fileError) && RetryAfterFreeingSpace()) {
        // The second transfer is under way and will send its own completion report, so the worker
        // is not woken and goes on watching.
        return;
    } else if (args.fileError && IsDiskFull(args.fileError)) {
        logging::Log::Error("Can't start download, because disk is full");
        FailRequest("There is no space on the disk to download the file", FileDownloaderStatusCode::NoSpaceOnDisk);
    } else if (args.fileError) {
        FailRequest(
            Format("Unhandled IO exception during file download.\n{0} ", args.error.value_or(args.fileError.message())),
            FileDownloaderStatusCode::FileSaveFailed);
    } else if (args.error) {
        // The code follows the HTTP status: 404 becomes BadWebRequest and 503 ServerError. Without
        // an answer StatusCode gives 400, hence BadWebRequest.
        FailRequest(*args.error, FileDownloaderStatusCode::AnalyzeHttpStatusCode(request_->StatusCode()));
    } else {
        Succeed();
    }
    // Wakes the worker: the transfer is over.
    { std::lock_guard lock(m_); }
    // The wait conditions read atomics that change without m_. Taking the lock just above lets a
    // worker that was testing its condition fall asleep first, so this wake-up is not lost.
    cv_.notify_all();
}

bool FileDownloadRequest::RetryAfterFreeingSpace() {
    // A second full disk in the same download gets false here and is reported as a failure.
    if (spaceFreed_.exchange(true)) return false;
    std::uint64_t needed = 0;
    if (const auto length = request_->ResponseHeader("Content-Length")) {
        try {
            needed = std::stoull(*length);
        } catch (const std::exception&) {
            // A length that cannot be read is treated like a missing header: the amount needed is
            // unknown.
            needed = 0;
        }
    }
    // The client is idle between the two transfers. This flag keeps the worker's end condition
    // false meanwhile; without it the worker would leave and the second transfer would run
    // unwatched.
    retrying_.store(true);
    // Gives the second transfer the full time-out, not what the first one left over.
    noProgressSteps_.store(0);
    const std::size_t freed = Cache::FreeTemporarySpace(needed);
    if (freed == 0) {
        retrying_.store(false);
        return false;
    }
    logging::Log::WarningFormat("The disk was full: removed {0} unused temporary resources, downloading {1} again",
                                freed, fileUrl_);
    try {
        request_->DownloadFileAsync(fileUrl_, destinationPath_);
    } catch (const std::exception&) {
        // OnCompleted then goes on to its next branch and reports the full disk.
        retrying_.store(false);
        return false;
    }
    retrying_.store(false);
    return true;
}

bool FileDownloadRequest::FailRequest(const std::string& message, std::int32_t code) {
    // The result tells the caller whether this call ended the download.
    if (ended_.exchange(true)) return false;
    {
        std::lock_guard lock(m_);
        error_ = message;
    }
    // An error after a 2xx status, such as a body that broke off, is analysed as Success (0).
    // Stored unchanged it would make a failed download look successful.
    statusCode_.store(code == 0 ? FileDownloaderStatusCode::UnknownError : code);
    // Set after the text and the code, so whoever sees Completed() return true can read both.
    completed_.store(true);
    // Not filtered by listened_, unlike Executed, so a subscriber to Failed added after the start
    // can still be reached.
    ExecuteEvent(failed_);
    if (listened_.load() & kExecuted) ExecuteEvent(executed_);
    return true;
}

void FileDownloadRequest::Succeed() {
    if (ended_.exchange(true)) return;
    // The listeners' last report before the success says 100 %, also when the
    // transfer ended before its reports were delivered (those are dropped).
    if (downloadProgress_.exchange(1.f) < 1.f) {
        // The exchange returned the earlier value: after a last report of 0.97 the listeners get
        // 1, after a report of 1 they get no second one.
        if (listened_.load() & kProgressChanged) ExecuteEvent(downloadProgressChanged_);
        if (listened_.load() & kProgressChangedTo) ExecuteEvent(downloadProgressChangedTo_, 1.f);
    }
    statusCode_.store(FileDownloaderStatusCode::Success);
    completed_.store(true);
    ExecuteEvent(succeded_);
    if (listened_.load() & kExecuted) ExecuteEvent(executed_);
}

// Posted events look at their subscribers on the main thread, where they are
// subscribed (events are not safe across threads).
void FileDownloadRequest::ExecuteEvent(Event<>& event) {
    if (DispatchEventsInMainThread) {
        // The event is a member captured by reference; the captured self keeps the request, and so
        // the event, alive until the main thread runs this.
        foundation::ThreadUtility::ExecuteOnMainThread([self = shared_from_this(), &event] { event.Raise(); });
    } else {
        event.Raise();
    }
}

void FileDownloadRequest::ExecuteEvent(Event<float>& event, float value) {
    if (DispatchEventsInMainThread) {
        // The value is copied into the task, so reports still waiting in the queue keep their own
        // percentages.
        foundation::ThreadUtility::ExecuteOnMainThread(
            [self = shared_from_this(), &event, value] { event.Raise(value); });
    } else {
        event.Raise(value);
    }
}

}  // namespace velmora::assets
