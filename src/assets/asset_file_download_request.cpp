/*
 * Downloads one asset into the cache directory and keeps its metadata in step with the file.
 * StartDownload subscribes to the inner FileDownloadRequest, whose outcome leads to OnSucceeded or
 * OnFailed. The bytes arrive at the base save path; on success the metadata is written and the
 * file is moved to a name with an extension taken from the content type. Both endings drop the
 * subscriptions, record the result through Finalize and only then call the caller's callback, so
 * the callback sees a finished request.
 */
#include "assets/asset_file_download_request.h"

#include "assets/assets_utility.h"
#include "assets/cache.h"
#include "assets/status_codes.h"
#include "foundation/file_utility.h"
#include "logging/log.h"

namespace velmora::assets {

namespace {
using foundation::FileUtility;
}

AssetFileDownloadRequest::AssetFileDownloadRequest(std::string url, std::string relativeSavePath,
                                                   std::uint32_t version, std::int32_t timeout)
    : relativeSavePath_(std::move(relativeSavePath)), version_(version) {
    // The path is checked before the inner request is built from it.
    AssetsUtility::CheckCachePath(relativeSavePath_, "Download path");
    fileDownloadRequest_ =
        std::make_shared<FileDownloadRequest>(std::move(url), relativeSavePath_, Cache::CacheTargetDirectory, timeout);
    fileDownloadRequest_->DispatchEventsInMainThread = true;
    // A refresh downloads to the same base path, where a file without an extension may remain from
    // an earlier download.
    fileDownloadRequest_->OverwriteIfExists = true;
}

// The result follows relativeSavePath_, so it changes after a successful download: a base "a/b"
// saved as MP4 becomes "a/b.mp4".
std::string AssetFileDownloadRequest::DestinationPath() const {
    return FileUtility::GetGlobalPathToFile(relativeSavePath_, Cache::CacheTargetDirectory);
}

// The whole string must match, including case and any parameters. A missing or unlisted type gives
// an empty extension, and the file then stays at its base path.
std::string AssetFileDownloadRequest::ExtensionForContentType(const std::optional<std::string>& contentType) {
    if (!contentType) return {};
    const std::string& t = *contentType;
    if (t == "video/mp4") return ".mp4";
    if (t == "text/html") return ".html";
    if (t == "image/png") return ".png";
    if (t == "image/gif") return ".gif";
    if (t == "image/jpg" || t == "image/jpeg") return ".jpg";
    return {};
}

void AssetFileDownloadRequest::StartDownload(ProgressCallback downloadProgressChangedTo,
                                             AssetFileDownloadCallback downloadSucceeded,
                                             AssetFileDownloadCallback downloadFailed) {
    // Tested first because downloadStarted_ is never cleared: after the end both flags are set,
    // and this message is the accurate one. A request object can be started only once.
    if (isDone_) {
        logging::Log::Error("The download process has already been finalized.");
        return;
    }
    if (downloadStarted_) {
        logging::Log::Error("The download process has already been started");
        return;
    }
    downloadStarted_ = true;
    if (downloadProgressChangedTo)
        progressSubscription_ = fileDownloadRequest_->DownloadProgressChangedTo().Subscribe(std::move(downloadProgressChangedTo));
    successCallback_ = std::move(downloadSucceeded);
    failureCallback_ = std::move(downloadFailed);
    // The handlers keep the request alive until the download has ended;
    // they release themselves then.
    auto self = shared_from_this();
    // Both handlers are subscribed before the inner download starts, so neither outcome can be
    // missed. Each holds a shared pointer to this request, which requires the object to be owned
    // by a shared_ptr.
    successSubscription_ = fileDownloadRequest_->Succeded().Subscribe([self] { self->OnSucceeded(); });
    failureSubscription_ = fileDownloadRequest_->Failed().Subscribe([self] { self->OnFailed(); });
    fileDownloadRequest_->StartDownload();
}

void AssetFileDownloadRequest::Finalize(bool success) {
    isDone_ = true;
    isSuccessful_ = success;
    statusCode_ = AssetsRequestStatusCode::AnalyzeFileDownloaderStatusCode(fileDownloadRequest_->StatusCode());
}

void AssetFileDownloadRequest::OnSucceeded() {
    // Resetting the subscriptions may drop the last other references to this object, so the local
    // pointer keeps it alive to the end of the method.
    auto self = shared_from_this();
    successSubscription_.Reset();
    failureSubscription_.Reset();
    progressSubscription_.Reset();
    // The callbacks run once; released here, they hold nothing past the end.
    auto successCallback = std::move(successCallback_);
    auto failureCallback = std::move(failureCallback_);
    successCallback_ = nullptr;
    failureCallback_ = nullptr;

    const std::string base = relativeSavePath_;
    const std::optional<std::string> contentType = fileDownloadRequest_->Request().ResponseHeader("Content-Type");
    const std::string extension = ExtensionForContentType(contentType);
    bool saved = false;
    try {
        if (FileUtility::FileExists(base, Cache::CacheTargetDirectory)) {
            // A refresh: the entry's earlier file goes first, so that the new
            // metadata never names an old file (also when the process dies
            // between the steps).
            const auto previous = Cache::LoadFileMeta(base + Cache::MetaExtension);
            const std::string target = base + extension;
            if (!extension.empty() && FileUtility::FileExists(target, Cache::CacheTargetDirectory))
                FileUtility::DeleteFile(target, Cache::CacheTargetDirectory);
            // Handles a changed type: if the old metadata says ".png" and the new extension is
            // ".jpg", the .png file is removed. An unchanged extension was already covered by the
            // target check above.
            if (previous && !previous->fileExtension.empty() && previous->fileExtension != extension &&
                FileUtility::FileExists(base + previous->fileExtension, Cache::CacheTargetDirectory))
                FileUtility::DeleteFile(base + previous->fileExtension, Cache::CacheTargetDirectory);
            Cache::WriteFileMeta(base, version_, contentType, extension);
            // Without an extension there is nothing to move, so the entry counts as saved here.
            // With one, the check after the move decides.
            saved = true;
            if (!extension.empty()) {
                FileUtility::MoveFile(base, target, Cache::CacheTargetDirectory);
                relativeSavePath_ = target;
                saved = FileUtility::FileExists(target, Cache::CacheTargetDirectory);
            }
        } else {
            // No file: the metadata would describe nothing.
            Cache::CreateFileMeta(base, version_, contentType, extension);
        }
    } catch (const std::exception&) {
        saved = false;
    }
    if (!saved) {
        logging::Log::ErrorFormat("Could not create meta file for asset '{0}' in version '{1}'. The file might be corrupted.",
                                  base, version_);
        // The failure may come before or after relativeSavePath_ took the extension, so both names
        // are cleaned up and the base path is then restored.
        Cache::DeleteFile(relativeSavePath_, true);
        if (relativeSavePath_ != base) Cache::DeleteFile(base, true);
        relativeSavePath_ = base;
        Finalize(false);
        // Must follow Finalize, which sets the status from the inner request; that download itself
        // succeeded, and its code would hide the save failure.
        statusCode_ = AssetsRequestStatusCode::ResourceSaveFailed;
        if (failureCallback) failureCallback(self);
        return;
    }
    downloadedFileLocation_ = relativeSavePath_;
    Finalize(true);
    if (successCallback) successCallback(self);
}

void AssetFileDownloadRequest::OnFailed() {
    auto self = shared_from_this();
    successSubscription_.Reset();
    failureSubscription_.Reset();
    progressSubscription_.Reset();
    auto failureCallback = std::move(failureCallback_);
    successCallback_ = nullptr;
    failureCallback_ = nullptr;
    // The file the entry's metadata names goes with it.
    if (const auto previous = Cache::LoadFileMeta(relativeSavePath_ + Cache::MetaExtension);
        previous && !previous->fileExtension.empty() &&
        FileUtility::FileExists(relativeSavePath_ + previous->fileExtension, Cache::CacheTargetDirectory))
        Cache::DeleteFile(relativeSavePath_ + previous->fileExtension, false);
    Cache::DeleteFile(relativeSavePath_, true);
    Finalize(false);
    if (failureCallback) failureCallback(self);
}

}  // namespace velmora::assets
