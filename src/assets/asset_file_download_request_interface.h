/*
 * Lets asset requests hold, start, cancel and query a file download without depending on the class
 * that performs it.
 */
#pragma once
// The interface of AssetFileDownloadRequest (asset_file_download_request.h holds the implementation).
#include <velmora/support/event.h>

namespace velmora::assets {

// Declared ahead because the callback type below already refers to it.
class IAssetFileDownloadRequest;
using AssetFileDownloadCallback = std::function<void(const std::shared_ptr<IAssetFileDownloadRequest>&)>;
using ProgressCallback = std::function<void(float)>;

class IAssetFileDownloadRequest {
public:
    virtual ~IAssetFileDownloadRequest() = default;
    virtual bool IsDone() const = 0;
    virtual bool IsSuccessful() const = 0;
    virtual std::int32_t StatusCode() const = 0;
    virtual void SetStatusCode(std::int32_t code) = 0;
    virtual std::string Error() const = 0;
    // The full path, whereas DownloadedFileLocation is relative to the cache directory and stays
    // empty until the download succeeds.
    virtual std::string DestinationPath() const = 0;
    virtual const std::string& DownloadedFileLocation() const = 0;
    virtual const std::string& FileUrl() const = 0;
    // Callbacks may be empty.
    virtual void StartDownload(ProgressCallback downloadProgressChangedTo, AssetFileDownloadCallback downloadSucceeded,
                               AssetFileDownloadCallback downloadFailed) = 0;
    // The implementation forwards to the overload above with three empty callbacks.
    virtual void StartDownload() = 0;
    virtual void CancelDownload() = 0;
};

}  // namespace velmora::assets
