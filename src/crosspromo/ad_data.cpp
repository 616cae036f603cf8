/*
 * Copies a server entry into a queued ad and tracks which of its two files are on the device. The
 * remote addresses are filled in at construction; the local paths arrive later through the
 * setters, and the readiness checks compare the two.
 */
#include <velmora/crosspromo/ad_data.h>

namespace velmora::crosspromo {

AdData::AdData(const WaterfallEntry& e)
    : internalIdentifier(e.internalId),
      name(e.displayName),
      remoteHostAssetUrl(e.hostAssetUrl),
      impressionUrl(e.impressionUrl),
      clickUrl(e.clickUrl),
      creationId(e.creationId),
      mediaType(e.mediaType),
      appStoreProductPageId(e.appStoreProductPageId),
      alternativeClickUrl(e.alternativeClickUrl) {
    // Without a "video" entry the remote address stays empty, and ContentAssetReady then reports
    // true.
    if (auto it = e.contentAssetsUrl.find("video"); it != e.contentAssetsUrl.end()) remoteContentAssetUrl = it->second;
}

std::string AdData::LocalContentAssetUrl() const {
    std::lock_guard lock(pathLock_);
    return localContentAssetUrl_;
}

std::string AdData::LocalHostAssetUrl() const {
    std::lock_guard lock(pathLock_);
    return localHostAssetUrl_;
}

void AdData::SetLocalContentAssetUrl(std::string path) {
    std::lock_guard lock(pathLock_);
    localContentAssetUrl_ = std::move(path);
}

void AdData::SetLocalHostAssetUrl(std::string path) {
    std::lock_guard lock(pathLock_);
    localHostAssetUrl_ = std::move(path);
}

bool AdData::HostAssetReady() const {
    std::lock_guard lock(pathLock_);
    // An ad with no host address has nothing to wait for, so it counts as ready.
    return remoteHostAssetUrl.empty() || !localHostAssetUrl_.empty();
}

bool AdData::ContentAssetReady() const {
    std::lock_guard lock(pathLock_);
    return remoteContentAssetUrl.empty() || !localContentAssetUrl_.empty();
}

DisplayedAdInfo AdData::Info(const std::string& placement) const {
    // Filled by position: the order must match the fields of DisplayedAdInfo, and as all are
    // strings a swap would still compile.
    return {placement,          creationId,    internalIdentifier, name,
            clickUrl,           impressionUrl, mediaType,          appStoreProductPageId,
            alternativeClickUrl};
}

}  // namespace velmora::crosspromo
