#include "crosspromo/assets_downloader.h"

namespace velmora::crosspromo {

AssetsDownloadManager::Downloader AssetsServiceDownloader() {
    // No assets service in this build yet: nothing is downloaded.
    return [](const std::string&, AssetsDownloadManager::Succeeded, AssetsDownloadManager::Failed) { return false; };
}

}  // namespace velmora::crosspromo
