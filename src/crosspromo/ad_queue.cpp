/*
 * Rotates through one placement's ads and keeps their downloads moving. Peeks and real requests
 * share Choose, which collects the filter's answers, then under the lock tries the ads skipped
 * earlier and after them the ring from the current position. Advance steps past the current ad and
 * queues a further download.
 */
#include <velmora/crosspromo/ad_queue.h>

#include <algorithm>

#include <velmora/logging/log.h>

namespace velmora::crosspromo {

using logging::Log;

AdQueue::AdQueue(std::string placementId, IAdQueueServices* services)
    : placementId_(std::move(placementId)), services_(services) {}

// The result is indexed like queue_. Without services no ad is allowed.
std::vector<bool> AdQueue::Allowed() const {
    std::vector<bool> allowed(queue_.size(), false);
    for (std::size_t i = 0; i < queue_.size(); ++i)
        allowed[i] = services_ && services_->CanShowAd(queue_[i]->FilterArgs());
    return allowed;
}

std::shared_ptr<AdData> AdQueue::GetNextReadyQueueElement(bool requireHostContent, bool requireAssetContent) {
    return Choose(requireHostContent, requireAssetContent, true);
}

bool AdQueue::IsNextAdAvailable(bool requireHostContent, bool requireAssetContent) {
    return Choose(requireHostContent, requireAssetContent, false) != nullptr;
}

std::shared_ptr<AdData> AdQueue::Choose(bool requireHost, bool requireAsset, bool commit) {
    const std::vector<bool> allowed = Allowed();
    const int count = static_cast<int>(queue_.size());
    std::lock_guard lock(queueLock_);

    // A peek works on copies, so it moves nothing.
    int peekIndex = currentAdIndex_;
    std::vector<int> peekNotReady;
    if (!commit) peekNotReady = notReadyElements_;
    int& current = commit ? currentAdIndex_ : peekIndex;
    std::vector<int>& notReady = commit ? notReadyElements_ : peekNotReady;

    // An ad that lacks a required address or is filtered out is passed over without a record; only
    // one still waiting for its files is remembered, and only on a real request.
    auto isReady = [&](int index, bool addToNotReady) {
        const AdData& ad = *queue_[index];
        if ((requireHost && ad.remoteHostAssetUrl.empty()) || (requireAsset && ad.remoteContentAssetUrl.empty()))
            return false;
        if (!allowed[index]) return false;
        if (ad.ContentAssetReady() && ad.HostAssetReady()) return true;
        if (addToNotReady && commit) notReady.push_back(index);
        return false;
    };

    // Once set, this flag stays set and the scan is skipped. Until then the call returns here,
    // before any position moves or any ad is recorded. An empty queue always ends here.
    if (!isAnyAdReady_) {
        for (int i = 0; i < count && !isAnyAdReady_; ++i) isAnyAdReady_ = isReady(i, false);
        if (!isAnyAdReady_) return nullptr;
    }
    // Advance increments without wrapping: with three ads, index 3 becomes 0 here.
    if (current >= count) current = 0;

    for (auto it = notReady.begin(); it != notReady.end(); ++it) {
        const int index = *it;
        if (index < count && isReady(index, false)) {
            // The erase invalidates the iterator, so the loop must end here; the index was copied
            // beforehand.
            notReady.erase(it);
            return queue_[index];
        }
    }
    // At most one lap. Recorded ads were tried above, and skipping them keeps an index from being
    // recorded twice. With three ads, current at 1, ad 1 waiting and ad 2 ready, 1 is recorded,
    // current becomes 2 and ad 2 is returned.
    for (int step = 0; step < count; ++step) {
        const bool recorded = std::find(notReady.begin(), notReady.end(), current) != notReady.end();
        if (!recorded && isReady(current, true)) return queue_[current];
        current = current + 1 >= count ? 0 : current + 1;
    }
    return nullptr;
}

// Queues the missing files of at most one ad per call, scanning from the front of the queue
// whatever the rotation position. An ad whose missing files are all queued already does not stop
// the scan, so repeated calls reach later ads.
void AdQueue::QueueNextAdForDownload() {
    auto manager = services_ ? services_->DownloadManager() : nullptr;
    if (!manager) return;
    const std::vector<bool> allowed = Allowed();
    {
        std::lock_guard lock(queueLock_);
        for (std::size_t i = 0; i < queue_.size(); ++i) {
            const auto& ad = queue_[i];
            const bool contentMissing = !ad->ContentAssetReady();
            const bool hostMissing = !ad->HostAssetReady();
            if (!contentMissing && !hostMissing) continue;
            if (!allowed[i]) continue;
            // A file whose download failed is never fetched again: this ad
            // cannot become ready, so the next one is fetched instead.
            if ((contentMissing && manager->HasFailed(ad->remoteContentAssetUrl)) ||
                (hostMissing && manager->HasFailed(ad->remoteHostAssetUrl)))
                continue;
            bool queued = false;
            if (contentMissing && !manager->IsQueued(ad->remoteContentAssetUrl)) {
                manager->Enqueue(ad->remoteContentAssetUrl, true, ad, 2);
                queued = true;
            }
            if (hostMissing && !manager->IsQueued(ad->remoteHostAssetUrl)) {
                manager->Enqueue(ad->remoteHostAssetUrl, false, ad, 2);
                break;
            }
            if (queued) break;
        }
    }
    // Reached even when the scan queued nothing new.
    manager->StartDownloads();
}

void AdQueue::StartDownloadingAssets(int adsDownloadedInAdvance) {
    Log::InfoFormat("[CP] Starting assets prewarm for placement {0}", placementId_);
    int count;
    {
        std::lock_guard lock(queueLock_);
        count = static_cast<int>(queue_.size());
    }
    // Capped at the queue length: 5 in advance with 2 ads makes two calls. Zero or less makes
    // none.
    const int times = std::min(adsDownloadedInAdvance, count);
    for (int i = 0; i < times; ++i) QueueNextAdForDownload();
}

void AdQueue::Advance() {
    {
        // The block ends before the next call because QueueNextAdForDownload takes the same
        // non-recursive mutex and would deadlock.
        std::lock_guard lock(queueLock_);
        ++currentAdIndex_;
    }
    QueueNextAdForDownload();
}

int AdQueue::CurrentAdIndex() const {
    std::lock_guard lock(queueLock_);
    return currentAdIndex_;
}

std::vector<int> AdQueue::NotReadyElements() const {
    std::lock_guard lock(queueLock_);
    return notReadyElements_;
}

}  // namespace velmora::crosspromo
