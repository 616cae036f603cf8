/*
 * Downloads one file into the cache and turns the end of the transfer into a finished entry or a
 * removed one. StartDownload stores the callbacks and hands over to Begin, which starts the
 * transfer or queues the request behind one already writing to the same path. The transfer's end
 * arrives in OnSucceeded or OnFailed, which settle the files, set the result through Finalize, run
 * the callback and then release the queued requests. The map of running downloads is shared by the
 * requests without a lock, so the code depends on main-thread calls.
 */
#include <velmora/assets/asset_file_download_request.h>

#include <algorithm>
#include <map>

#include <velmora/assets/assets_utility.h>
#include <velmora/assets/cache.h>
#include <velmora/assets/status_codes.h>
#include <velmora/foundation/file_utility.h>
#include <velmora/logging/log.h>
#include <velmora/support/errors.h>

namespace velmora::assets {

namespace {
using foundation::FileUtility;

// Removes what a download leaves behind. A failure is logged: the download
// still ends, exactly once.
template <class F>
void CleanUp(F&& removeFiles) {
    try {
        // A throw ends the passed function at that point: removals listed after the failing one
        // are skipped, while the caller goes on to its callbacks.
        removeFiles();
    } catch (const std::exception& e) {
        logging::Log::ErrorFormat("Could not remove the files of a failed download: {0}", DescribeException(e));
    }
}
}  // namespace

AssetFileDownloadRequest::AssetFileDownloadRequest(std::string url, std::string relativeSavePath, std::uint32_t version,
                                                   std::int32_t timeout)
    : relativeSavePath_(std::move(relativeSavePath)), version_(version) {
    // Checked before the downloader is built, so a rejected path leaves nothing to start. The
    // member is read because the parameter has already been moved from.
    AssetsUtility::CheckCachePath(relativeSavePath_, "Download path");
    fileDownloadRequest_ = std::make_shared<FileDownloadRequest>(std::move(url), relativeSavePath_,
                                                                 Cache::CacheTargetDirectory, timeout);
    // The map of running downloads, the followers and the result fields have no lock, so the
    // events must arrive on the main thread.
    fileDownloadRequest_->DispatchEventsInMainThread = true;
    // A refresh downloads to the path of the existing entry, which may still hold a file saved
    // without an extension.
    fileDownloadRequest_->OverwriteIfExists = true;
}

// Computed from the current path on each call, so the result changes when a success appends an
// extension: "a/icon" becomes "a/icon.png".
std::string AssetFileDownloadRequest::DestinationPath() const {
    return FileUtility::GetGlobalPathToFile(relativeSavePath_, Cache::CacheTargetDirectory);
}

// Compares the whole header value, case included: "image/jpg" and "image/jpeg" both give ".jpg",
// while a value with parameters after the type gives "".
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
    // Finalize can end a request that was never started, so this check is separate from the one on
    // downloadStarted_.
    if (isDone_) {
        logging::Log::Error("The download process has already been finalized.");
        return;
    }
    if (downloadStarted_) {
        logging::Log::Error("The download process has already been started");
        return;
    }
    // Never reset, so an object serves one StartDownload. A waiting request that has to download
    // after all enters through Begin, past this check.
    downloadStarted_ = true;
    progressCallback_ = std::move(downloadProgressChangedTo);
    successCallback_ = std::move(downloadSucceeded);
    failureCallback_ = std::move(downloadFailed);
    Begin();
}

void AssetFileDownloadRequest::Begin() {
    // The download running into each file, by its full path.
    static std::map<std::string, std::weak_ptr<AssetFileDownloadRequest>> running;
    // The handlers keep a copy of this key because DestinationPath changes once OnSucceeded
    // appends an extension.
    const std::string key = DestinationPath();
    auto self = shared_from_this();
    if (auto it = running.find(key); it != running.end()) {
        // The map holds weak pointers, so an entry can outlive its request. A leader is joined if
        // it still exists and has not ended.
        if (auto leader = it->second.lock(); leader && !leader->isDone_) {
            logging::Log::InfoFormat("The file '{0}' is being downloaded already; waiting for that download.",
                                     relativeSavePath_);
            // The leader owns its followers, but a follower holds its leader weakly; strong
            // pointers both ways would keep the two alive in a cycle.
            leader_ = leader;
            leader->followers_.push_back(self);
            return;
        }
    }
    running[key] = self;
    if (progressCallback_)
        progressSubscription_ = fileDownloadRequest_->DownloadProgressChangedTo().Subscribe(progressCallback_);
    // The handlers keep the request alive until the download has ended;
    // they release themselves then.
    auto forget = [key, raw = this] {
        // Erases the entry if its request is gone or is this one, so a newer download registered
        // under the same key stays.
        if (auto it = running.find(key);
            it != running.end() && (it->second.expired() || it->second.lock().get() == raw))
            running.erase(it);
    };
    // The map entry goes before the end is handled, so a callback or a released follower that
    // starts the same path finds no stale leader.
    successSubscription_ = fileDownloadRequest_->Succeded().Subscribe([self, forget] {
        forget();
        self->OnSucceeded();
    });
    failureSubscription_ = fileDownloadRequest_->Failed().Subscribe([self, forget] {
        forget();
        self->OnFailed();
    });
    // Started after the subscriptions, so an end reported during this call is not missed.
    fileDownloadRequest_->StartDownload();
}

void AssetFileDownloadRequest::CancelDownload() {
    auto leader = leader_.lock();
    if (!leader) {
        fileDownloadRequest_->CancelDownload();
        return;
    }
    // Only this request ends; the download it waits for goes on.
    auto self = shared_from_this();
    auto& f = leader->followers_;
    f.erase(std::remove(f.begin(), f.end(), self), f.end());
    leader_.reset();
    // Moved out here and called last, so the callback sees a request that has already ended and
    // cannot be run a second time.
    auto failureCallback = std::move(failureCallback_);
    successCallback_ = nullptr;
    failureCallback_ = nullptr;
    progressCallback_ = nullptr;
    isDone_ = true;
    isSuccessful_ = false;
    statusCode_ = AssetsRequestStatusCode::AnalyzeFileDownloaderStatusCode(
        FileDownloaderStatusCode::WebRequestCanceled);
    cancelledError_ = "Request has been cancelled.";
    if (failureCallback) failureCallback(self);
}

void AssetFileDownloadRequest::ReleaseFollowers() {
    // The list is moved out because a follower's callback may cancel another follower, which would
    // erase from followers_ during the loop.
    auto followers = std::move(followers_);
    followers_.clear();
    // After a failed download the first follower takes the lead: with A, B and C waiting, A starts
    // its own transfer, and B and C then queue behind A while it runs.
    for (auto& f : followers) f->OnLeaderEnded(*this);
}

void AssetFileDownloadRequest::OnLeaderEnded(const AssetFileDownloadRequest& leader) {
    leader_.reset();
    // A follower cancelled from another follower's callback during the same release has already
    // reported its end.
    if (isDone_) return;
    if (!leader.isSuccessful_ ||
        !FileUtility::FileExists(leader.downloadedFileLocation_, Cache::CacheTargetDirectory)) {
        // The file is gone with the failure (or since): this request tries itself.
        Begin();
        return;
    }
    auto self = shared_from_this();
    auto progress = std::move(progressCallback_);
    auto successCallback = std::move(successCallback_);
    progressCallback_ = nullptr;
    successCallback_ = nullptr;
    failureCallback_ = nullptr;
    // Takes over the leader's path with its extension, so both requests name the same file.
    relativeSavePath_ = leader.relativeSavePath_;
    downloadedFileLocation_ = leader.downloadedFileLocation_;
    isDone_ = true;
    isSuccessful_ = true;
    statusCode_ = leader.statusCode_;
    // Progress is not passed on during the wait, so the follower hears of it once, as complete.
    if (progress) progress(1.f);
    if (successCallback) successCallback(self);
}

// Must run before the callback and ReleaseFollowers: followers read isDone_ and isSuccessful_ to
// choose between sharing the file and downloading it themselves.
void AssetFileDownloadRequest::Finalize(bool success) {
    isDone_ = true;
    isSuccessful_ = success;
    statusCode_ = AssetsRequestStatusCode::AnalyzeFileDownloaderStatusCode(fileDownloadRequest_->StatusCode());
}

void AssetFileDownloadRequest::OnSucceeded() {
    // Resetting the subscriptions drops the handlers together with their references to this
    // object; the local one keeps it alive until the method returns.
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
    std::string why;
    try {
        if (FileUtility::FileExists(base, Cache::CacheTargetDirectory)) {
            // A refresh: the entry's earlier file goes first, so that the new
            // metadata never names an old file (also when the process dies
            // between the steps).
            const auto previous = Cache::LoadFileMeta(base + Cache::MetaExtension);
            // Example: "a/icon" was stored as ".png" and the answer is now "image/gif". Any
            // "a/icon.gif" and "a/icon.png" are deleted, metadata naming ".gif" is written, and
            // the download at "a/icon" is moved to "a/icon.gif".
            const std::string target = base + extension;
            if (!extension.empty() && FileUtility::FileExists(target, Cache::CacheTargetDirectory))
                FileUtility::DeleteFile(target, Cache::CacheTargetDirectory);
            if (previous && !previous->fileExtension.empty() && previous->fileExtension != extension &&
                FileUtility::FileExists(base + previous->fileExtension, Cache::CacheTargetDirectory))
                FileUtility::DeleteFile(base + previous->fileExtension, Cache::CacheTargetDirectory);
            Cache::WriteFileMeta(base, version_, contentType, extension);
            saved = true;
            if (!extension.empty()) {
                FileUtility::MoveFile(base, target, Cache::CacheTargetDirectory);
                relativeSavePath_ = target;
                // Success is judged by the file being at its new name, not by the move having
                // returned.
                saved = FileUtility::FileExists(target, Cache::CacheTargetDirectory);
            }
        } else {
            // No file: the metadata would describe nothing.
            Cache::CreateFileMeta(base, version_, contentType, extension);
        }
    } catch (const std::exception& e) {
        // The flag may already be true when the move throws, so it has to be taken back.
        saved = false;
        why = DescribeException(e);
    }
    if (!saved) {
        logging::Log::ErrorFormat(
            "Could not create meta file for asset '{0}' in version '{1}'. The file might be corrupted.{2}", base,
            version_, why.empty() ? std::string() : " " + why);
        // After a move the path differs from the base and both names are removed; without one they
        // are equal and a single removal is enough.
        CleanUp([&] {
            Cache::DeleteFile(relativeSavePath_, true);
            if (relativeSavePath_ != base) Cache::DeleteFile(base, true);
        });
        relativeSavePath_ = base;
        Finalize(false);
        // Set after Finalize, which would otherwise overwrite it with the downloader's own status.
        statusCode_ = AssetsRequestStatusCode::ResourceSaveFailed;
        if (failureCallback) failureCallback(self);
        ReleaseFollowers();
        return;
    }
    downloadedFileLocation_ = relativeSavePath_;
    Finalize(true);
    if (successCallback) successCallback(self);
    ReleaseFollowers();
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
    CleanUp([&] {
        // Read before the entry is deleted, because the metadata is what tells the extension of
        // the earlier file.
        if (const auto previous = Cache::LoadFileMeta(relativeSavePath_ + Cache::MetaExtension);
            previous && !previous->fileExtension.empty() &&
            FileUtility::FileExists(relativeSavePath_ + previous->fileExtension, Cache::CacheTargetDirectory))
            Cache::DeleteFile(relativeSavePath_ + previous->fileExtension, false);
        Cache::DeleteFile(relativeSavePath_, true);
    });
    Finalize(false);
    if (failureCallback) failureCallback(self);
    ReleaseFollowers();
}

}  // namespace velmora::assets
