#pragma once
// The house-video view: shows the cross-promotion service's embedded square
// playing into a render texture on a host object. Hidden (opacity 0) until
// a square is shown; when none is available it polls every 2 seconds of
// game time, on the engine host, until one is.
//
// It starts by itself unless the remote "REVIEW_MODE" equals the running
// version or the remote "CP_ACTIVE" is "FALSE". The poll stops and a shown
// square is hidden when the view is destroyed.
//
// Main thread.
#include <memory>

#include <velmora/platform/engine/scene_object.h>

namespace velmora::platform::engine {
class RenderTexture;
}
namespace velmora::crosspromo {
class EmbeddedSquare;
}

namespace velmora::facade {

class FennVideoController : public platform::engine::Behaviour {
public:
    static constexpr double kPollSeconds = 2.0;

    // The render target the square plays into and the object that carries
    // the player (both the scene's).
    void SetRenderTexture(platform::engine::RenderTexture* texture) { renderTexture_ = texture; }
    void SetHost(platform::engine::SceneObject* host);

    void ShowAd();
    void HideAd();
    void ClickAd();

    const std::shared_ptr<crosspromo::EmbeddedSquare>& CurrentAd() const { return currentAd_; }
    // The view group's opacity: 0 hidden, 1 shown.
    float Opacity() const { return opacity_; }
    bool IsWaiting() const { return polling_; }

protected:
    void Awake() override;
    void Start() override;
    void OnDestroyed() override;

private:
    static bool IsSquareAvailable();
    void StartPoll(bool waitFirst);
    static Routine Poll(std::weak_ptr<platform::engine::Component> view, bool waitFirst);

    std::shared_ptr<crosspromo::EmbeddedSquare> currentAd_;
    platform::engine::RoutineHandle poll_ = 0;
    bool polling_ = false;
    platform::engine::RenderTexture* renderTexture_ = nullptr;
    std::weak_ptr<platform::engine::SceneObject> host_;
    float opacity_ = 0;
};

}  // namespace velmora::facade
