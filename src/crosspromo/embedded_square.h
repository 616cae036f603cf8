#pragma once
// The house-ad unit drawn inside the game: promotional videos played into a
// render texture on a host object the game provides. By default each video
// reports its impression when it starts and the next ad of the placement
// follows when it ends. Main thread (Show moves itself there).
#include <functional>
#include <memory>
#include <string>

#include <velmora/crosspromo/ad.h>
#include <velmora/crosspromo/ad_unit.h>
#include <velmora/support/task.h>

namespace velmora::platform::engine {
class SceneObject;
class RenderTexture;
class VideoPlayer;
}  // namespace velmora::platform::engine

namespace velmora::crosspromo {

class EmbeddedSquare final : public IAd, public std::enable_shared_from_this<EmbeddedSquare> {
public:
    using HideHandler = std::function<void(EmbeddedSquare&)>;

    EmbeddedSquare(std::string assetUrl, bool isVideo, DisplayedAdInfo adInfo);
    ~EmbeddedSquare() override;

    Event<>& Shown() override { return shown_; }
    Event<>& Hidden() override { return hidden_; }
    Event<>& ShowFailed() override { return showFailed_; }
    Event<>& Clicked() override { return clicked_; }

    // Not supported: a square needs a texture and a host (the error policy decides).
    void Show() override;
    void Show(platform::engine::RenderTexture* targetTexture, platform::engine::SceneObject* host,
              HideHandler hideElementDisplayingAdHandler);
    void Next();
    void Click() override;
    void Hide() override;
    void Destroy() override { Hide(); }
    // Only while AutoExecuteImpression is off.
    void Impress() override;

    bool AutoExecuteImpression = true;
    bool AutoDisplayNextCreation = true;
    bool LoopCreationInManualMode = true;

    const std::string& AssetUrl() const { return assetUrl_; }
    bool IsVideo() const { return isVideo_; }
    const DisplayedAdInfo& Info() const { return currentlyDisplayedAdInfo_; }
    bool IsDestroyed() const { return isDestroyed_; }
    platform::engine::VideoPlayer* Player() const { return videoPlayer_; }

private:
    bool CanBeUsed() const;
    void ShowInternal();
    void OnVideoEnded();
    void ReportImpression();

    std::string assetUrl_;
    bool isVideo_;
    DisplayedAdInfo currentlyDisplayedAdInfo_;
    bool isDestroyed_ = false;
    Event<> shown_, hidden_, showFailed_, clicked_;
    platform::engine::VideoPlayer* videoPlayer_ = nullptr;
    std::weak_ptr<platform::engine::SceneObject> hostObject_;
    platform::engine::RenderTexture* renderTexture_ = nullptr;
    HideHandler hideElementDisplayingAd_;
    ScopedSubscription videoEnded_;
    bool clickPending_ = false;
    std::uint64_t generation_ = 0;  // a start queued for an older show does nothing
};

}  // namespace velmora::crosspromo
