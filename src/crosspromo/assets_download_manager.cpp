/*
 * Tracks one request per remote address from the first ask to the finished file and gives the
 * local path to each ad that waits for it. Enqueue records the ask, StartDownloads moves waiting
 * requests into free slots, and Begin hands them to the downloader. OnSucceeded or OnFailed then
 * frees the slot and calls StartDownloads again, so the queue keeps moving by itself. Finished and
 * failed requests stay in the map, so later asks find them.
 */
#include <velmora/crosspromo/assets_download_manager.h>

#include <algorithm>

#include <velmora/logging/log.h>
#include <velmora/support/sdk_observer.h>

namespace velmora::crosspromo {

using logging::Log;

AssetsDownloadManager::AssetsDownloadManager(Downloader downloader) : downloader_(std::move(downloader)) {}

// True only while the request waits; StartDownloads takes it off the queue as it starts. Scans the
// whole queue.
bool AssetsDownloadManager::IsQueued(const std::string& assetUrl) const {
    for (const auto& request : queue_.Items())
        if (request->remoteUrl == assetUrl) return true;
    return false;
}

// An address that was never asked for answers false.
bool AssetsDownloadManager::HasFailed(const std::string& assetUrl) const {
    std::lock_guard lock(requestLock_);
    auto it = requests_.find(assetUrl);
    return it != requests_.end() && it->second->failed;
}

void AssetsDownloadManager::QueueAssetDownload(const std::string& remoteUrl, bool isContent,
                                               const std::shared_ptr<AdData>& element, int priority) {
    Enqueue(remoteUrl, isContent, element, priority);
    StartDownloads();
}

void AssetsDownloadManager::Enqueue(const std::string& remoteUrl, bool isContent,
                                    const std::shared_ptr<AdData>& element, int priority) {
    std::lock_guard lock(requestLock_);
    // A known address is never queued twice. The ad joins its list and gets the path at once if
    // the file is here; if the download is running, OnSucceeded delivers it.
    if (auto found = requests_.find(remoteUrl); found != requests_.end()) {
        AssetRequest& request = *found->second;
        request.elements.push_back({element, isContent});
        if (!request.localUrl.empty()) {
            if (isContent)
                element->SetLocalContentAssetUrl(request.localUrl);
            else
                element->SetLocalHostAssetUrl(request.localUrl);
        } else if (auto current = queue_.GetPriority(found->second)) {
            // Lower values start sooner. A request waiting at 8 and asked for again at 6 moves to
            // min(4, 3) = 3; asked for at 20 it moves to 4.
            queue_.UpdatePriority(found->second, std::min(*current / 2.0f, static_cast<float>(priority) / 2.0f));
        }
        return;
    }
    auto request = std::make_shared<AssetRequest>();
    request->remoteUrl = remoteUrl;
    request->isContent = isContent;
    request->elements.push_back({element, isContent});
    requests_.emplace(remoteUrl, request);
    queue_.Enqueue(request, static_cast<float>(priority));
}

// Only one loop runs at a time. A file that completes within Begin calls back into here, which
// just sets startAgain_, so many cached files in a row do not deepen the stack.
void AssetsDownloadManager::StartDownloads() {
    {
        std::lock_guard lock(requestLock_);
        if (starting_) {
            // The running loop (an outer call on this thread, or another
            // thread) picks up what this call would have started.
            startAgain_ = true;
            return;
        }
        starting_ = true;
    }
    for (;;) {
        std::vector<std::string> urls;
        {
            std::lock_guard lock(requestLock_);
            // Slots are counted here, before the downloads begin, so the cap holds while the lock
            // is released. With a cap of 3, one active and five waiting, two are taken.
            while (activeDownloads_ < maximumActiveDownloads_ && queue_.Count() > 0) {
                auto request = queue_.Dequeue();
                request->isBeingDownloaded = true;
                ++activeDownloads_;
                urls.push_back(request->remoteUrl);
            }
            // Checked and cleared under one lock: a concurrent call either sets startAgain_ before
            // this and gets another round, or finds starting_ false and runs its own loop.
            if (urls.empty() && !startAgain_) {
                starting_ = false;
                return;
            }
            startAgain_ = false;
        }
        for (const auto& url : urls) Begin(url);
    }
}

// The handlers hold only a weak pointer, so a download that outlives the manager ends without
// effect. The manager must be owned by a shared_ptr, or each result would be dropped.
void AssetsDownloadManager::Begin(const std::string& url) {
    std::weak_ptr<AssetsDownloadManager> weak = weak_from_this();
    auto succeeded = [weak](const std::string& fileUrl, const std::string& path) {
        if (auto self = weak.lock()) self->OnSucceeded(fileUrl, path);
    };
    auto failed = [weak](const std::string& fileUrl) {
        if (auto self = weak.lock()) self->OnFailed(fileUrl);
    };
    try {
        // Without an assets service the request stays started and keeps its
        // slot, as nothing will ever finish it.
        if (downloader_) {
            sdk_observation::Notify([&](ISdkObserver& o) { o.OnDownloadStarted(url); });
            downloader_(url, succeeded, failed);
        }
    } catch (const std::exception& e) {
        Log::ErrorFormat("[CP] Could not start the download of {0}: {1}", url, DescribeException(e));
        // Marks the request failed and gives back the slot taken in StartDownloads.
        OnFailed(url);
    }
}

void AssetsDownloadManager::OnSucceeded(const std::string& fileUrl, const std::string& destinationPath) {
    Log::InfoFormat("[CP] Received asset {0} {1}", fileUrl, destinationPath);
    sdk_observation::Notify([&](ISdkObserver& o) { o.OnDownloadFinished(fileUrl); });
    bool found = false;
    {
        std::lock_guard lock(requestLock_);
        if (auto it = requests_.find(fileUrl); it != requests_.end()) {
            found = true;
            AssetRequest& request = *it->second;
            request.localUrl = destinationPath;
            // Runs under the lock that Enqueue takes, so an ad asking at this moment is either in
            // the list already or finds localUrl set.
            for (const auto& waiting : request.elements) {
                if (waiting.isContent)
                    waiting.ad->SetLocalContentAssetUrl(destinationPath);
                else
                    waiting.ad->SetLocalHostAssetUrl(destinationPath);
            }
        }
        // Given back even when no request matches, because the slot was taken when the download
        // started.
        --activeDownloads_;
    }
    if (!found) Log::WarningFormat("[CP] Could not find matching request for url {0}", fileUrl);
    StartDownloads();
}

void AssetsDownloadManager::OnFailed(const std::string& fileUrl) {
    {
        std::lock_guard lock(requestLock_);
        // The request stays in the map, so a later ask joins it instead of queueing a new
        // download.
        if (auto it = requests_.find(fileUrl); it != requests_.end()) it->second->failed = true;
        --activeDownloads_;
    }
    sdk_observation::Notify([&](ISdkObserver& o) {
        o.OnDownloadFailed(fileUrl);
        o.OnBackendFailure(
            {BackendFailure::Request::CreativeDownload, {BackendAnswer::Kind::Other, 0, fileUrl}, 1, 1, false, true});
    });
    Log::ErrorFormat("[CP] Could not download asset {0}", fileUrl);
    StartDownloads();
}

void AssetsDownloadManager::StopAllDownloads() {
    std::lock_guard lock(requestLock_);
    // Must come before Clear, which loses the list. A request left in the map but not in the queue
    // would make later asks wait for a download that never starts.
    for (const auto& request : queue_.Items()) requests_.erase(request->remoteUrl);
    queue_.Clear();
}

int AssetsDownloadManager::MaximumActiveDownloads() const {
    std::lock_guard lock(requestLock_);
    return maximumActiveDownloads_;
}

void AssetsDownloadManager::SetMaximumActiveDownloads(int maximum) {
    std::lock_guard lock(requestLock_);
    // Starts nothing by itself: a higher cap is used at the next StartDownloads. A lower one lets
    // running downloads finish, and none starts until the count is below it.
    maximumActiveDownloads_ = maximum;
}

int AssetsDownloadManager::ActiveDownloads() const {
    std::lock_guard lock(requestLock_);
    return activeDownloads_;
}

// Empty for an unknown address and for a request that has left the queue.
std::optional<float> AssetsDownloadManager::WaitingPriority(const std::string& remoteUrl) const {
    std::lock_guard lock(requestLock_);
    auto it = requests_.find(remoteUrl);
    return it == requests_.end() ? std::nullopt : queue_.GetPriority(it->second);
}

// Returns the live request, not a copy, so its fields may change after the lock is released.
std::shared_ptr<const AssetRequest> AssetsDownloadManager::Request(const std::string& remoteUrl) const {
    std::lock_guard lock(requestLock_);
    auto it = requests_.find(remoteUrl);
    return it == requests_.end() ? nullptr : it->second;
}

}  // namespace velmora::crosspromo
