/*
 * Ends an asset request, either with a result through Finish or early through CancelDownload. Both
 * settle the result and error fields first, then report full progress, mark the request done,
 * return it to Idle and call OnFinished. Derived kinds hook into SetProgress and OnFinished to
 * raise their events.
 */
#include <velmora/assets/asset_request.h>

#include <velmora/assets/status_codes.h>
#include <velmora/logging/log.h>
#include <velmora/support/sdk_observer.h>

namespace velmora::assets {

void AssetRequest::Finish(bool success) {
    // A late result, such as one arriving after a cancel, must not change the outcome or raise the
    // end again.
    if (isDone_) return;
    if (success) {
        isSuccessful_ = true;
        logging::Log::Info("Asset request has been completed.");
    } else {
        isSuccessful_ = false;
        // A failure without an error text gets a generic text and status, and observers are not
        // told of it.
        if (error_.empty()) {
            error_ = "Unknown texture request error.";
            statusCode_ = AssetsRequestStatusCode::UnknownError;
            logging::Log::Error("Asset request finished with an unknown error.");
        } else {
            // What the server answered (a status, a broken or stalled transfer, a
            // body that is no texture) is the backend's; a local failure is not.
            const bool local = statusCode_ == AssetsRequestStatusCode::ResourceSaveFailed ||
                               statusCode_ == AssetsRequestStatusCode::NoSpaceOnDisk ||
                               statusCode_ == AssetsRequestStatusCode::WebRequestCanceled ||
                               statusCode_ == AssetsRequestStatusCode::AlreadyDownloading ||
                               statusCode_ == AssetsRequestStatusCode::ClientClosedRequest;
            // For example, a full disk stays between the log and the caller, while a file that
            // fails to load is reported to observers as Garbage.
            if (!local)
                sdk_observation::Notify([this](ISdkObserver& o) {
                    const auto kind = statusCode_ == AssetsRequestStatusCode::ResourceLoadFailed
                                          ? BackendAnswer::Kind::Garbage
                                          : BackendAnswer::Kind::Other;
                    o.OnBackendFailure({BackendFailure::Request::Asset, {kind, 0, error_}, 1, 1, false, true});
                });
            logging::Log::ErrorFormat("Asset request finished with an error: \"{0}\".", error_);
        }
        // A caller may have set an error text but left the status at Success; a failed request
        // must not keep that code.
        if (statusCode_ == AssetsRequestStatusCode::Success) statusCode_ = AssetsRequestStatusCode::UnknownError;
    }
    // Progress handlers run while IsDone is still false; OnFinished comes last, when the final
    // state can be read.
    SetProgress(1);
    isDone_ = true;
    state_ = AssetRequestState::Idle;
    OnFinished();
}

void AssetRequest::CancelDownload() {
    if (state_ != AssetRequestState::Downloading || isDone_) {
        logging::Log::Warning("Cannot cancel request which is currently not downloading file.");
        return;
    }
    if (fileDownloadRequest_) fileDownloadRequest_->CancelDownload();
    // The fields are set here rather than through Finish, so a cancel is neither logged as an
    // error nor reported to observers.
    isSuccessful_ = false;
    error_ = "Client closed the request.";
    statusCode_ = AssetsRequestStatusCode::ClientClosedRequest;
    SetProgress(1);
    isDone_ = true;
    state_ = AssetRequestState::Idle;
    OnFinished();
}

}  // namespace velmora::assets
