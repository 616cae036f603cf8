#include "assets/asset_request.h"

#include "assets/status_codes.h"
#include "logging/log.h"
#include "support/sdk_observer.h"

namespace velmora::assets {

void AssetRequest::Finish(bool success) {
    if (isDone_) return;
    if (success) {
        isSuccessful_ = true;
        logging::Log::Info("Asset request has been completed.");
    } else {
        isSuccessful_ = false;
        if (error_.empty()) {
            error_ = "Unknown texture request error.";
            statusCode_ = AssetsRequestStatusCode::UnknownError;
            logging::Log::Error("Asset request finished with an unknown error.");
        } else {
            // A web request the server refused or failed is the backend's answer.
            if (statusCode_ == AssetsRequestStatusCode::BadWebRequest || statusCode_ == AssetsRequestStatusCode::ServerError)
                sdk_observation::Notify([this](ISdkObserver& o) {
                    o.OnBackendFailure({BackendFailure::Request::Asset, {BackendAnswer::Kind::Other, 0, error_}, 1, 1,
                                        false, true});
                });
            logging::Log::ErrorFormat("Asset request finished with an error: \"{0}\".", error_);
        }
        if (statusCode_ == AssetsRequestStatusCode::Success) statusCode_ = AssetsRequestStatusCode::UnknownError;
    }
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
    isSuccessful_ = false;
    error_ = "Client closed the request.";
    statusCode_ = AssetsRequestStatusCode::ClientClosedRequest;
    SetProgress(1);
    isDone_ = true;
    state_ = AssetRequestState::Idle;
    OnFinished();
}

}  // namespace velmora::assets
