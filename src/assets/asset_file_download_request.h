#pragma once
// A download into the disk cache: the file downloader plus what the cache
// needs. On success the metadata file is written, an extension taken from
// the answer's Content-Type is appended to the file, and the callers'
// callbacks run; on failure the partial entry is removed. A request started
// while another one downloads into the same file waits for it: it shares its
// file when it succeeds and downloads itself when it fails. Everything the
// request does after StartDownload runs on the main thread. Create with
// std::make_shared.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <velmora/assets/file_download_request.h>
#include <velmora/support/event.h>
#include <velmora/assets/asset_file_download_request_interface.h>

namespace velmora::assets {

class AssetFileDownloadRequest final : public IAssetFileDownloadRequest,
                                       public std::enable_shared_from_this<AssetFileDownloadRequest> {
public:
    // `relativeSavePath` is below the persistent data directory; raises
    // ArgumentException for a path that could leave it.
    AssetFileDownloadRequest(std::string url, std::string relativeSavePath, std::uint32_t version,
                             std::int32_t timeout);

    bool IsDone() const override { return isDone_; }
    bool IsSuccessful() const override { return isSuccessful_; }
    std::int32_t StatusCode() const override { return statusCode_; }
    void SetStatusCode(std::int32_t code) override { statusCode_ = code; }
    std::string Error() const override {
        return cancelledError_.empty() ? fileDownloadRequest_->Error() : cancelledError_;
    }
    std::string DestinationPath() const override;
    const std::string& DownloadedFileLocation() const override { return downloadedFileLocation_; }
    const std::string& FileUrl() const override { return fileDownloadRequest_->FileUrl(); }
    const std::string& RelativeSavePath() const { return relativeSavePath_; }
    std::uint32_t Version() const { return version_; }

    void StartDownload(ProgressCallback downloadProgressChangedTo, AssetFileDownloadCallback downloadSucceeded,
                       AssetFileDownloadCallback downloadFailed) override;
    void StartDownload() override { StartDownload(nullptr, nullptr, nullptr); }
    void CancelDownload() override;
    // Ends the request without (or after) a download.
    void Finalize(bool success);

    // The underlying download, for callers that watch its events first.
    FileDownloadRequest& Downloader() { return *fileDownloadRequest_; }

    // The extension appended for a Content-Type ("" for none or any other).
    static std::string ExtensionForContentType(const std::optional<std::string>& contentType);

private:
    // Starts the transfer, or, while another request downloads into the same
    // file, waits for that one instead of overwriting its files.
    void Begin();
    void OnSucceeded();
    void OnFailed();
    // The end of the request this one waited for.
    void OnLeaderEnded(const AssetFileDownloadRequest& leader);
    void ReleaseFollowers();

    std::shared_ptr<FileDownloadRequest> fileDownloadRequest_;
    std::string relativeSavePath_;
    std::uint32_t version_;
    bool isDone_ = false;
    bool isSuccessful_ = false;
    std::int32_t statusCode_ = 0;
    std::string downloadedFileLocation_;
    bool downloadStarted_ = false;
    ProgressCallback progressCallback_;
    AssetFileDownloadCallback successCallback_;
    AssetFileDownloadCallback failureCallback_;
    ScopedSubscription progressSubscription_;
    ScopedSubscription successSubscription_;
    ScopedSubscription failureSubscription_;
    // Main thread only: the requests waiting for this one's file.
    std::vector<std::shared_ptr<AssetFileDownloadRequest>> followers_;
    std::weak_ptr<AssetFileDownloadRequest> leader_;
    std::string cancelledError_;
};

}  // namespace velmora::assets
