#pragma once
// A download manager over a scripted downloader, and the services an ad
// queue needs, for the cross-promotion tests.
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <velmora/crosspromo/ad_queue.h>
#include <velmora/crosspromo/assets_download_manager.h>

namespace velmora::crosspromo::testing {

// Records each download; a test finishes it, or it finishes at once for
// files in `cached`.
class ScriptedDownloads {
public:
    struct Started {
        std::string url;
        AssetsDownloadManager::Succeeded succeeded;
        AssetsDownloadManager::Failed failed;
    };

    AssetsDownloadManager::Downloader Downloader() {
        return [this](const std::string& url, AssetsDownloadManager::Succeeded ok, AssetsDownloadManager::Failed fail) {
            started.push_back({url, ok, fail});
            if (cached.count(url)) ok(url, LocalPath(url));
            return true;
        };
    }
    static std::string LocalPath(const std::string& url) { return "/cache/" + url; }
    std::vector<std::string> Urls() const {
        std::vector<std::string> urls;
        for (const auto& s : started) urls.push_back(s.url);
        return urls;
    }
    void Succeed(std::size_t index) { started.at(index).succeeded(started[index].url, LocalPath(started[index].url)); }
    void Fail(std::size_t index) { started.at(index).failed(started[index].url); }

    std::vector<Started> started;
    std::set<std::string> cached;
};

class QueueServices : public IAdQueueServices {
public:
    explicit QueueServices(std::shared_ptr<AssetsDownloadManager> manager) : manager_(std::move(manager)) {}
    bool CanShowAd(const AdFilterArgs& args) override { return !installed.count(args.bundleId); }
    std::shared_ptr<AssetsDownloadManager> DownloadManager() override { return manager_; }
    std::set<std::string> installed;

private:
    std::shared_ptr<AssetsDownloadManager> manager_;
};

// An ad with the given creatives; "" means the ad has no such creative.
inline std::shared_ptr<AdData> MakeAd(const std::string& id, const std::string& host, const std::string& content) {
    auto ad = std::make_shared<AdData>();
    ad->internalIdentifier = id;
    ad->name = id + " app";
    ad->remoteHostAssetUrl = host;
    ad->remoteContentAssetUrl = content;
    return ad;
}

}  // namespace velmora::crosspromo::testing
