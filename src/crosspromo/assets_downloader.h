#pragma once
// The download manager's way to the assets service: a temporary resource
// of version 1 per creative, without progress reports.
#include <velmora/crosspromo/assets_download_manager.h>

namespace velmora::crosspromo {

AssetsDownloadManager::Downloader AssetsServiceDownloader();

}  // namespace velmora::crosspromo
