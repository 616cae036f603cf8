#pragma once
// The framework's file downloader: one HTTP download into a file, run by a
// worker of the download pool, with a no-progress time-out, and its outcome
// reported by events.
//
// StartDownload starts the web client's transfer and queues a worker that
// watches it: each 500 ms without a progress report adds one to a counter
// that every report resets; when the counter passes timeout / 500 the
// transfer is cancelled as timed out. The worker's wait ends as soon as the
// transfer does.
//
// A download ends once: Completed is set and exactly one of Succeded or
// Failed is raised, then Executed. Subscribe before StartDownload: progress
// and Executed reach only the subscribers present when it started. With DispatchEventsInMainThread the
// events run on the main thread (through the thread utility's queue, in
// posting order); otherwise on the thread that raises them (the HTTP
// client's or the pool's). Create with std::make_shared.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include <velmora/assets/core_web_client.h>
#include <velmora/foundation/target_directory.h>
#include <velmora/support/event.h>

namespace velmora::assets {

class FileDownloadRequest : public std::enable_shared_from_this<FileDownloadRequest> {
public:
    static inline std::atomic<bool> DispatchEventsToMainThreadByDefault{false};
    static constexpr int ProgressCheckIntervalMs = 500;

    // A time-out below 1 keeps the client's 60000 ms.
    FileDownloadRequest(std::string url, std::string absoluteDestination, std::int32_t timeout = 0);
    FileDownloadRequest(std::string url, const std::string& relativeDestination, foundation::TargetDirectory directory,
                        std::int32_t timeout = 0);
    ~FileDownloadRequest();
    FileDownloadRequest(const FileDownloadRequest&) = delete;
    FileDownloadRequest& operator=(const FileDownloadRequest&) = delete;

    const std::string& FileUrl() const { return fileUrl_; }
    const std::string& DestinationPath() const { return destinationPath_; }
    CoreWebClient& Request() { return *request_; }
    const CoreWebClient& Request() const { return *request_; }

    Event<float>& DownloadProgressChangedTo() { return downloadProgressChangedTo_; }
    Event<>& DownloadProgressChanged() { return downloadProgressChanged_; }
    Event<>& Succeded() { return succeded_; }
    Event<>& Failed() { return failed_; }
    Event<>& Executed() { return executed_; }

    float DownloadProgress() const { return downloadProgress_.load(); }
    bool OverwriteIfExists = false;
    bool DispatchEventsInMainThread = DispatchEventsToMainThreadByDefault.load();
    bool Completed() const { return completed_.load(); }
    std::string Error() const;
    std::int32_t StatusCode() const { return statusCode_.load(); }

    // Checks the destination, creates its folder, starts the transfer and
    // queues the worker that watches it.
    void StartDownload();
    void CancelDownload();

    // Tests: the no-progress checks step only when AdvanceProgressChecks says
    // so, instead of every 500 ms of real time. Set before the downloads start.
    static void SetManualProgressChecksForTests(bool manual);
    // Gives each running download's worker `steps` more checks and returns
    // once each has taken them (or stopped watching).
    static void AdvanceProgressChecksForTests(int steps = 1);

private:
    friend class FileDownloadProcessorAccess;
    void RunWorker();
    void StopWatching();
    void OnProgress(int percentage);
    void OnCompleted(const DownloadFileCompletedArgs& args);
    // Once per download, when it found the disk full: frees unused temporary
    // resources and starts the transfer again; false when nothing was freed.
    bool RetryAfterFreeingSpace();
    // Ends the download once; later calls do nothing. 0 becomes 1.
    bool FailRequest(const std::string& message, std::int32_t code);
    void Succeed();
    void ExecuteEvent(Event<>& event);
    void ExecuteEvent(Event<float>& event, float value);

    std::string fileUrl_;
    std::string destinationPath_;
    std::unique_ptr<CoreWebClient> request_;
    Event<float> downloadProgressChangedTo_;
    Event<> downloadProgressChanged_;
    Event<> succeded_;
    Event<> failed_;
    Event<> executed_;
    std::atomic<float> downloadProgress_{0};
    std::atomic<bool> completed_{false};
    std::atomic<bool> ended_{false};
    std::atomic<bool> timingOut_{false};
    std::atomic<bool> spaceFreed_{false};
    // Between a full disk's report and the transfer started again.
    std::atomic<bool> retrying_{false};
    std::atomic<std::int32_t> statusCode_{0};
    mutable std::mutex m_;
    std::condition_variable cv_;
    std::string error_;
    // Half-second steps since the last progress report (reset by the
    // client's thread, advanced by the worker).
    std::atomic<int> noProgressSteps_{0};
    // Manual checks (tests): steps allowed and taken, and whether the worker
    // still watches the transfer; under m_.
    int allowedSteps_ = 0;
    int takenSteps_ = 0;
    bool watching_ = false;
    // Events with subscribers when the download started (all before).
    static constexpr int kProgressChanged = 1, kProgressChangedTo = 2, kExecuted = 4, kOutcome = 8;
    std::atomic<int> listened_{kProgressChanged | kProgressChangedTo | kExecuted | kOutcome};
};

// The download pool: runs each queued download's worker on a pool thread
// (threads are added while every thread is busy, and reused).
class FileDownloadProcessor {
public:
    static void CreateRequest(std::shared_ptr<FileDownloadRequest> request);
};

}  // namespace velmora::assets
