#pragma once
// Fetches house-ad creatives as temporary resources of the assets service:
// each remote address once, several ads waiting on one file, at most
// MaximumActiveDownloads at a time, waiting downloads by priority (a file
// asked for again starts sooner).
//
// Locks: requestLock guards the requests and the active count; the priority
// queue has its own lock, taken inside it. Ad queues call Enqueue under their
// own lock, so the order is always queue lock, request lock, priority-queue
// lock. No download starts and no handler runs while any of them is held:
// a cached file completes at once, on the calling thread, and its handler
// takes the request lock again.
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <velmora/crosspromo/ad_data.h>
#include <velmora/crosspromo/priority_queue.h>

namespace velmora::crosspromo {

struct AssetRequest {
    // An ad waiting for the file, and which of its files this one is.
    struct Waiting {
        std::shared_ptr<AdData> ad;
        bool isContent = false;
    };
    std::string remoteUrl;
    std::string localUrl;
    bool isContent = false;  // as first asked for
    bool isBeingDownloaded = false;
    bool failed = false;  // never fetched again while the manager lives
    std::vector<Waiting> elements;
};

class AssetsDownloadManager : public std::enable_shared_from_this<AssetsDownloadManager> {
public:
    using Succeeded = std::function<void(const std::string& fileUrl, const std::string& destinationPath)>;
    using Failed = std::function<void(const std::string& fileUrl)>;
    // Starts one download of a temporary resource (version 1, no progress);
    // false when there is nothing to download with (no assets service). The
    // handlers may run at once, on the calling thread.
    using Downloader = std::function<bool(const std::string& url, Succeeded succeeded, Failed failed)>;

    explicit AssetsDownloadManager(Downloader downloader);

    bool IsQueued(const std::string& assetUrl) const;
    // Whether the download of this address failed (it is not tried again).
    bool HasFailed(const std::string& assetUrl) const;
    // Asks for a file on behalf of an ad, then starts what the cap allows.
    void QueueAssetDownload(const std::string& remoteUrl, bool isContent, const std::shared_ptr<AdData>& element,
                            int priority);
    // QueueAssetDownload without the start, for callers holding a lock of
    // their own; they call StartDownloads once it is released.
    void Enqueue(const std::string& remoteUrl, bool isContent, const std::shared_ptr<AdData>& element, int priority);
    void StartDownloads();
    // Empties the waiting queue and forgets the requests that never started,
    // so a later ask queues them again. Running downloads go on.
    void StopAllDownloads();

    int MaximumActiveDownloads() const;
    void SetMaximumActiveDownloads(int maximum);
    int ActiveDownloads() const;
    std::size_t WaitingCount() const { return queue_.Count(); }
    std::optional<float> WaitingPriority(const std::string& remoteUrl) const;
    std::shared_ptr<const AssetRequest> Request(const std::string& remoteUrl) const;

private:
    void Begin(const std::string& url);
    void OnSucceeded(const std::string& fileUrl, const std::string& destinationPath);
    void OnFailed(const std::string& fileUrl);

    Downloader downloader_;
    mutable std::mutex requestLock_;
    std::map<std::string, std::shared_ptr<AssetRequest>> requests_;
    StablePriorityQueue<std::shared_ptr<AssetRequest>> queue_;
    int activeDownloads_ = 0;
    int maximumActiveDownloads_ = 3;
    bool starting_ = false;  // a StartDownloads loop is running
    bool startAgain_ = false;
};

}  // namespace velmora::crosspromo
