#pragma once
// The requests that asset loads return: state, progress, error text and a
// status code, with events on the kinds that load textures and bundles.
// Main thread only. A request ends once: IsDone turns true and Finished is
// raised once.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <velmora/assets/asset_file_download_request.h>
#include <velmora/support/event.h>
#include <velmora/assets/asset_request_interface.h>

namespace velmora::platform::engine {
class Texture;
class AssetBundle;
}  // namespace velmora::platform::engine

namespace velmora::assets {

class AssetRequest : public IAssetRequest, public std::enable_shared_from_this<AssetRequest> {
public:
    ~AssetRequest() override = default;

    std::shared_ptr<IAssetFileDownloadRequest> FileDownloadRequest() const override { return fileDownloadRequest_; }
    void SetFileDownloadRequest(std::shared_ptr<IAssetFileDownloadRequest> r) { fileDownloadRequest_ = std::move(r); }
    AssetRequestState State() const override { return state_; }
    void SetState(AssetRequestState s) { state_ = s; }
    bool IsDone() const override { return isDone_; }
    bool IsSuccessful() const override { return isSuccessful_; }
    const std::string& Error() const override { return error_; }
    void SetError(std::string e) { error_ = std::move(e); }
    std::int32_t StatusCode() const override { return statusCode_; }
    void SetStatusCode(std::int32_t c) { statusCode_ = c; }

    float Progress() const override { return progress_; }
    virtual void SetProgress(float value) { progress_ = value; }
    // Ends the request (once; a request that already ended is left alone).
    virtual void Finish(bool success);
    // Cancels a running download: the request ends at once with 499.
    virtual void CancelDownload();

protected:
    // Raised by the derived kinds after the request ended.
    virtual void OnFinished() {}

private:
    std::shared_ptr<IAssetFileDownloadRequest> fileDownloadRequest_;
    AssetRequestState state_ = AssetRequestState::Idle;
    bool isDone_ = false;
    bool isSuccessful_ = false;
    std::string error_;
    std::int32_t statusCode_ = 0;
    float progress_ = 0;
};

template <class Self>
class EventedAssetRequest : public AssetRequest {
public:
    using Handler = std::function<void(Self&)>;
    Event<Self&>& ProgressUpdated() { return progressUpdated_; }
    Event<Self&>& Finished() { return finished_; }

    float Progress() const override { return ownProgress_; }
    void SetProgress(float value) override {
        ownProgress_ = value;
        progressUpdated_.Raise(static_cast<Self&>(*this));
    }

protected:
    void OnFinished() override {
        auto keep = shared_from_this();
        finished_.Raise(static_cast<Self&>(*this));
    }

private:
    float ownProgress_ = 0;
    Event<Self&> progressUpdated_;
    Event<Self&> finished_;
};

class TextureRequest final : public EventedAssetRequest<TextureRequest> {
public:
    // No texture file of a device is larger; a larger one is refused unread.
    static constexpr std::uint64_t kDefaultMaxFileBytes = 32ull * 1024 * 1024;

    std::shared_ptr<platform::engine::Texture> LoadedTexture;
    // Files larger than this fail the request before they are read.
    std::uint64_t MaxFileBytes = kDefaultMaxFileBytes;
};

class BundleRequest final : public EventedAssetRequest<BundleRequest> {
public:
    std::shared_ptr<platform::engine::AssetBundle> Bundle;
};

// The loads hand out the request kinds themselves.
using ITextureRequest = TextureRequest;
using IBundleRequest = BundleRequest;

}  // namespace velmora::assets
