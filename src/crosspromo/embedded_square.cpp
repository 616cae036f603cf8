/*
 * Plays promotional clips by URL into a render texture, using a video player added to the caller's
 * host object. Show checks and stores its arguments and reaches ShowInternal on the main thread;
 * the end of a clip leads to OnVideoEnded, which goes on to Next, to Hide, or leaves the player
 * looping. Next takes over the content of a newly requested square and runs ShowInternal again on
 * the same object, so host, texture and listeners carry on. Hide is the final state: it sets
 * isDestroyed_, after which the square cannot be shown again.
 */
#include <velmora/crosspromo/embedded_square.h>

#include <velmora/crosspromo/cross_promo_service.h>
#include <velmora/foundation/exceptions.h>
#include <velmora/registry/core.h>
#include <velmora/foundation/thread_utility.h>
#include <velmora/logging/log.h>
#include <velmora/platform/engine/engine.h>
#include <velmora/platform/engine/texture.h>
#include <velmora/platform/engine/video_player.h>

namespace velmora::crosspromo {

using logging::Log;
using platform::engine::VideoPlayer;

namespace {

// Looked up on each use instead of being stored; the result may be null and callers have to check
// it.
std::shared_ptr<CrossPromoService> Service() { return registry::Core::GetService<CrossPromoService>(); }

}  // namespace

EmbeddedSquare::EmbeddedSquare(std::string assetUrl, bool isVideo, DisplayedAdInfo adInfo)
    : assetUrl_(std::move(assetUrl)), isVideo_(isVideo), currentlyDisplayedAdInfo_(std::move(adInfo)) {}

EmbeddedSquare::~EmbeddedSquare() = default;

// What Throw does depends on the error policy. When it returns, callers get false and must stop
// there themselves.
bool EmbeddedSquare::CanBeUsed() const {
    if (!isDestroyed_) return true;
    foundation::Exceptions::Throw(InvalidOperationException(
        "This ad is disposed and should no longer be used. Request new ad through the service."));
    return false;
}

void EmbeddedSquare::Show() {
    foundation::Exceptions::Throw(NotSupportedException(
        "An embedded square is shown with Show(targetTexture, host, hideElementDisplayingAdHandler)."));
}

void EmbeddedSquare::Show(platform::engine::RenderTexture* targetTexture, platform::engine::SceneObject* host,
                          HideHandler hideElementDisplayingAdHandler) {
    if (!CanBeUsed()) {
        showFailed_.Raise();
        return;
    }
    // Names the first missing argument in the order handler, host, texture: with both host and
    // texture null, the error says "host". A destroyed host counts as missing.
    const char* missing = !hideElementDisplayingAdHandler  ? "hideElementDisplayingAdHandler"
                          : (!host || host->IsDestroyed()) ? "host"
                          : !targetTexture                 ? "targetTexture"
                                                           : nullptr;
    if (missing) {
        foundation::Exceptions::Throw(ArgumentNullException("Value cannot be null.", std::string(missing)));
        return;
    }
    hideElementDisplayingAd_ = std::move(hideElementDisplayingAdHandler);
    // The host is held weakly, but the texture is a plain pointer, so the caller must keep the
    // texture alive while the square uses it.
    hostObject_ = host->WeakSelf();
    renderTexture_ = targetTexture;
    if (foundation::ThreadUtility::IsMainThread()) {
        ShowInternal();
        return;
    }
    std::weak_ptr<EmbeddedSquare> weak = weak_from_this();
    const auto generation = generation_;
    // By the time this runs the square may be gone or hidden. The weak pointer covers the first
    // case; isDestroyed_ and the generation, which Hide increases, cover the second.
    foundation::ThreadUtility::ExecuteOnMainThread([weak, generation] {
        auto self = weak.lock();
        if (self && !self->isDestroyed_ && self->generation_ == generation) self->ShowInternal();
    });
}

void EmbeddedSquare::ShowInternal() {
    auto host = hostObject_.lock();
    if (!host || host->IsDestroyed()) {
        Log::Warning("[CP] The embedded square's host object is gone.");
        Hide();
        return;
    }
    // The player is created on the first start and reused for each following clip until Hide drops
    // it.
    if (!videoPlayer_) videoPlayer_ = host->AddComponent<VideoPlayer>();
    videoPlayer_->SetSource(VideoPlayer::Source::Url);
    videoPlayer_->SetRenderMode(VideoPlayer::RenderMode::RenderTexture);
    videoPlayer_->SetTargetTexture(renderTexture_);
    videoPlayer_->SetAudioOutputMode(VideoPlayer::AudioOutputMode::None);
    // The callback captures a plain this, so the subscription is kept in a member and ends with
    // the square. Assigning it also replaces the one from a clip that Next cut short.
    videoEnded_ = videoPlayer_->LoopPointReached.Subscribe([this](VideoPlayer&) { OnVideoEnded(); });
    // Looping needs both automatic advance off and LoopCreationInManualMode on. With automatic
    // advance on, the clip has to end so that the next ad can follow.
    videoPlayer_->SetLooping(!AutoDisplayNextCreation && LoopCreationInManualMode);
    videoPlayer_->SetUrl(assetUrl_);
    if (!videoPlayer_->IsPlaying()) {
        Log::ErrorFormat("[CP] The embedded square could not play {0}.", assetUrl_);
        showFailed_.Raise();
        Hide();
        return;
    }
    shown_.Raise();
    Log::Info("[CP] Show embedded square with promoted app id " + currentlyDisplayedAdInfo_.promotedAppId + ".");
    // Next also comes through here, so each clip that starts reports its own impression.
    if (AutoExecuteImpression) ReportImpression();
}

void EmbeddedSquare::OnVideoEnded() {
    // Next and Hide can run outside handlers that release the last owner, so the square holds
    // itself until this method returns.
    const auto keepAlive = weak_from_this().lock();
    videoEnded_ = ScopedSubscription();
    if (AutoDisplayNextCreation)
        Next();
    else if (!LoopCreationInManualMode)
        Hide();
}

void EmbeddedSquare::Next() {
    if (!CanBeUsed()) {
        showFailed_.Raise();
        return;
    }
    auto service = Service();
    auto next = service ? std::dynamic_pointer_cast<EmbeddedSquare>(
                              service->GetAd(AdUnit::EmbeddedSquare, currentlyDisplayedAdInfo_.placementIdentifier))
                        : nullptr;
    // With no service, no ad for the placement, or an ad of another type, the square closes
    // instead of replaying the old clip.
    if (!next) {
        Hide();
        return;
    }
    // The fetched square only carries the content over and is then discarded; it is never shown
    // itself.
    assetUrl_ = next->assetUrl_;
    isVideo_ = next->isVideo_;
    currentlyDisplayedAdInfo_ = next->currentlyDisplayedAdInfo_;
    ShowInternal();
}

void EmbeddedSquare::Click() {
    try {
        // A further click is ignored until the task of the previous one has completed.
        if (!CanBeUsed() || clickPending_) return;
        auto service = Service();
        if (!service) throw InvalidOperationException("The cross-promotion service is not available.");
        clickPending_ = true;
        // The ad info is passed by value, so the click stays tied to this ad even if Next replaces
        // the info below.
        Task<> click = service->ExecuteClickAsync(AdUnit::EmbeddedSquare, currentlyDisplayedAdInfo_);
        std::weak_ptr<EmbeddedSquare> weak = weak_from_this();
        // The task may outlive the square, hence the weak pointer; the flag is written on the main
        // thread.
        click.OnCompleted([weak] {
            foundation::ThreadUtility::ExecuteOnMainThread([weak] {
                if (auto self = weak.lock()) self->clickPending_ = false;
            });
        });
        clicked_.Raise();
        const auto node = service->ConfigNode();
        const auto behaviour = node ? node->embeddedSquareConfiguration.behaviourOnClick
                                    : EmbeddedSquareBehaviourOnClick::ShowNextVideo;
        switch (behaviour) {
            case EmbeddedSquareBehaviourOnClick::DoNothing: break;
            case EmbeddedSquareBehaviourOnClick::Hide: Hide(); break;
            case EmbeddedSquareBehaviourOnClick::ShowNextVideo: Next(); break;
            default:
                throw ArgumentOutOfRangeException("Specified argument was out of the range of valid values.",
                                                  std::string("behaviourOnClick"));
        }
    } catch (const std::exception& e) {
        Log::ErrorFormat("[CP] Exception during click.\n{0}", DescribeException(e));
    }
}

void EmbeddedSquare::Hide() {
    // Hiding twice is a no-op: teardown paths (Hide, then Destroy) may both run.
    if (isDestroyed_) return;
    // The hide handler may drop the square's last owner.
    const auto keepAlive = weak_from_this().lock();
    // Set before any handler runs, so a handler that calls Hide again returns at the check above.
    isDestroyed_ = true;
    ++generation_;
    videoEnded_ = ScopedSubscription();
    if (videoPlayer_) {
        auto host = hostObject_.lock();
        // The player is a component of the host, so once the host is gone only the pointer is
        // cleared.
        if (host && !host->IsDestroyed()) {
            videoPlayer_->Stop();
            host->GetEngine().Destroy(videoPlayer_);
        }
        videoPlayer_ = nullptr;
    }
    // Moved to a local so that the handler runs once and whatever it captured is released when
    // Hide returns.
    auto handler = std::move(hideElementDisplayingAd_);
    hideElementDisplayingAd_ = nullptr;
    if (handler) handler(*this);
    hostObject_.reset();
    renderTexture_ = nullptr;
    hidden_.Raise();
    // Hidden is raised once in a square's life, so its listeners are dropped afterwards.
    hidden_.Clear();
}

void EmbeddedSquare::Impress() {
    if (!CanBeUsed() || AutoExecuteImpression) return;
    ReportImpression();
}

void EmbeddedSquare::ReportImpression() {
    if (auto service = Service()) service->ExecuteImpression(AdUnit::EmbeddedSquare, currentlyDisplayedAdInfo_);
}

}  // namespace velmora::crosspromo
