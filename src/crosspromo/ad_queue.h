#pragma once
// One placement's house ads in server order, handed out in rotation: ads
// whose creatives are missing or whose app is installed are skipped, skipped
// ads are served first once their creatives arrive, and the creatives of the
// next ads are fetched ahead.
//
// queueLock guards the rotation state. The ad filter is asked before the
// lock is taken; the download manager is called under it (its own lock comes
// second) and starts downloads only after it is released.
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <velmora/crosspromo/ad_data.h>
#include <velmora/crosspromo/assets_download_manager.h>

namespace velmora::crosspromo {

// What a queue needs from the cross-promotion service.
class IAdQueueServices {
public:
    virtual ~IAdQueueServices() = default;
    virtual bool CanShowAd(const AdFilterArgs& args) = 0;
    virtual std::shared_ptr<AssetsDownloadManager> DownloadManager() = 0;
};

class AdQueue {
public:
    // `services` outlives the queue (the service owns the controllers that own queues).
    AdQueue(std::string placementId, IAdQueueServices* services);

    const std::string& PlacementId() const { return placementId_; }
    // Only while the queue is being filled, before it is shared.
    void Add(std::shared_ptr<AdData> ad) { queue_.push_back(std::move(ad)); }
    std::size_t Count() const { return queue_.size(); }
    const std::shared_ptr<AdData>& At(std::size_t index) const { return queue_.at(index); }

    // The next ad to show; it stays current until Advance.
    std::shared_ptr<AdData> GetNextReadyQueueElement(bool requireHostContent, bool requireAssetContent);
    // Whether GetNextReadyQueueElement would find an ad; changes no position
    // and uses up no skipped ad.
    bool IsNextAdAvailable(bool requireHostContent, bool requireAssetContent);
    void StartDownloadingAssets(int adsDownloadedInAdvance);
    void QueueNextAdForDownload();
    // After an impression: the next ad becomes current.
    void Advance();

    int CurrentAdIndex() const;
    std::vector<int> NotReadyElements() const;

private:
    std::shared_ptr<AdData> Choose(bool requireHost, bool requireAsset, bool commit);
    std::vector<bool> Allowed() const;

    std::string placementId_;
    IAdQueueServices* services_;
    std::vector<std::shared_ptr<AdData>> queue_;
    mutable std::mutex queueLock_;
    int currentAdIndex_ = 0;
    std::vector<int> notReadyElements_;
    bool isAnyAdReady_ = false;
};

}  // namespace velmora::crosspromo
