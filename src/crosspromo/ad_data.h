#pragma once
// One queued house ad and the server's entry it is built from.
//
// The local paths are written by the download manager (on the thread its
// completions run on) and read by queue scans, so they sit behind a small
// lock of their own; they are set once and never cleared.
#include <map>
#include <mutex>
#include <string>

#include <velmora/crosspromo/ad_unit.h>

namespace velmora::crosspromo {

struct WaterfallEntry {
    std::string internalId;
    std::string targetPlacement;
    std::string hostAssetUrl;
    std::map<std::string, std::string> contentAssetsUrl;  // the queue reads "video"
    std::string impressionUrl;
    std::string clickUrl;
    std::string displayName;
    std::string creationId;
    std::string mediaType;
    std::string appStoreProductPageId;
    std::string alternativeClickUrl;
};

class AdData {
public:
    AdData() = default;
    explicit AdData(const WaterfallEntry& entry);

    std::string internalIdentifier;
    std::string name;
    std::string remoteHostAssetUrl;
    std::string remoteContentAssetUrl;
    std::string impressionUrl;
    std::string clickUrl;
    std::string creationId;
    std::string mediaType;
    std::string appStoreProductPageId;
    std::string alternativeClickUrl;

    std::string LocalContentAssetUrl() const;
    std::string LocalHostAssetUrl() const;
    void SetLocalContentAssetUrl(std::string path);
    void SetLocalHostAssetUrl(std::string path);

    bool HostAssetReady() const;
    bool ContentAssetReady() const;

    AdFilterArgs FilterArgs() const { return {internalIdentifier, internalIdentifier, "", "", name}; }
    DisplayedAdInfo Info(const std::string& placement) const;

private:
    mutable std::mutex pathLock_;
    std::string localContentAssetUrl_;
    std::string localHostAssetUrl_;
};

}  // namespace velmora::crosspromo
