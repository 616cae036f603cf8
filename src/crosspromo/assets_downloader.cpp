/*
 * Adapts the assets service to the download manager's Downloader, turning the service's request
 * objects into the plain address and path its handlers expect.
 */
#include <velmora/crosspromo/assets_downloader.h>

#include <velmora/assets/assets_service.h>
#include <velmora/registry/core.h>

namespace velmora::crosspromo {

AssetsDownloadManager::Downloader AssetsServiceDownloader() {
    return
        [](const std::string& url, AssetsDownloadManager::Succeeded succeeded, AssetsDownloadManager::Failed failed) {
            // Looked up for each download, so a service registered later is still found.
            auto service = registry::Core::GetService<assets::IAssetsService>();
            if (!service) return false;
            service->DownloadTemporaryResource(
                url, 1, nullptr,
                [succeeded](const std::shared_ptr<assets::IAssetFileDownloadRequest>& request) {
                    if (succeeded) succeeded(request->FileUrl(), request->DestinationPath());
                },
                [failed, url](const std::shared_ptr<assets::IAssetFileDownloadRequest>& request) {
                    // A failure may come without a request; the captured address then tells the
                    // manager which one failed.
                    if (failed) failed(request ? request->FileUrl() : url);
                });
            return true;
        };
}

}  // namespace velmora::crosspromo
