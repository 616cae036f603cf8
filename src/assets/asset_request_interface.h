/*
 * Gives callers a read-only view of an asset request, leaving the changes of state to the
 * implementation.
 */
#pragma once
// The interface of AssetRequest (asset_request.h holds the implementation).
#include <velmora/assets/asset_file_download_request.h>

namespace velmora::assets {

// Idle holds both before the work and after its end, so IsDone is needed to tell the two apart.
enum class AssetRequestState : std::int32_t { Idle = 0, Downloading = 1, Loading = 2 };

class IAssetRequest {
public:
    virtual ~IAssetRequest() = default;
    // May be null; the implementation checks for that before it passes on a cancel.
    virtual std::shared_ptr<IAssetFileDownloadRequest> FileDownloadRequest() const = 0;
    virtual AssetRequestState State() const = 0;
    virtual bool IsDone() const = 0;
    virtual bool IsSuccessful() const = 0;
    virtual const std::string& Error() const = 0;
    virtual std::int32_t StatusCode() const = 0;
    virtual float Progress() const = 0;
};

}  // namespace velmora::assets
