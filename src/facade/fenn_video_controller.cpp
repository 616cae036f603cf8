/*
 * Puts one cross-promotion square at a time on screen and, while none can be had, waits for one in
 * a polling routine. Start applies the remote switches and enters ShowAd, which either shows a
 * square or starts the poll; the poll calls ShowAd again once the service reports one. currentAd_
 * marks a square in use and polling_ a running wait, and each keeps a second one from starting.
 */
#include <velmora/facade/fenn_video_controller.h>

#include <utility>

#include <velmora/crosspromo/cross_promo_service.h>
#include <velmora/crosspromo/embedded_square.h>
#include <velmora/facade/interstitial_mechanism.h>
#include <velmora/platform/engine/engine.h>
#include <velmora/registry/core.h>
#include <velmora/registry/engine_host_service.h>

namespace velmora::facade {
namespace {

std::shared_ptr<crosspromo::CrossPromoService> CrossPromo() {
    return registry::Core::GetService<crosspromo::CrossPromoService>();
}

// The poll and the square's callback hold only a weak reference, so both pass through here before
// they touch the view; an expired or destroyed one gives nullptr.
FennVideoController* Alive(const std::weak_ptr<platform::engine::Component>& weak) {
    auto view = weak.lock();
    if (!view || view->IsDestroyed()) return nullptr;
    return static_cast<FennVideoController*>(view.get());
}

}  // namespace

void FennVideoController::SetHost(platform::engine::SceneObject* host) {
    host_ = host ? host->WeakSelf() : std::weak_ptr<platform::engine::SceneObject>();
}

void FennVideoController::Awake() { opacity_ = 0; }

void FennVideoController::Start() {
    const std::string reviewMode = RemoteTableValue("REVIEW_MODE");
    if (!reviewMode.empty() && reviewMode == GetEngine().App().version) return;
    if (RemoteTableValue("CP_ACTIVE") == "FALSE") return;
    ShowAd();
}

bool FennVideoController::IsSquareAvailable() {
    auto service = CrossPromo();
    return service && service->IsAdAvailable(crosspromo::AdUnit::EmbeddedSquare);
}

void FennVideoController::ShowAd() {
    if (currentAd_) return;
    bool announced = false;
    if (IsSquareAvailable()) {
        announced = true;
        auto square = std::dynamic_pointer_cast<crosspromo::EmbeddedSquare>(
            CrossPromo()->GetAd(crosspromo::AdUnit::EmbeddedSquare));
        if (square) {
            opacity_ = 1;
            currentAd_ = square;
            std::weak_ptr<platform::engine::Component> weak = WeakSelf();
            square->Show(renderTexture_, host_.lock().get(), [weak](crosspromo::EmbeddedSquare& gone) {
                // The identity check keeps a late callback of an earlier square from dropping the
                // one that replaced it.
                if (auto* view = Alive(weak); view && view->currentAd_.get() == &gone) view->currentAd_.reset();
            });
            return;
        }
        // Announced but not handed out: wait for the next one like an empty queue.
    }
    StartPoll(announced);
}

void FennVideoController::StartPoll(bool waitFirst) {
    if (polling_) return;
    auto host = registry::Core::EngineHost();
    if (!host) return;
    // Set before the routine starts, because the first step may run inside StartRoutine and clear
    // it again.
    polling_ = true;
    const auto handle = host->StartRoutine(Poll(WeakSelf(), waitFirst));
    // The first step may already have found a square and ended the routine.
    poll_ = polling_ ? handle : 0;
    if (!handle) polling_ = false;
}

Routine FennVideoController::Poll(std::weak_ptr<platform::engine::Component> weak, bool waitFirst) {
    if (waitFirst) co_await WaitForSeconds{kPollSeconds};
    while (true) {
        auto* view = Alive(weak);
        if (!view) co_return;
        if (IsSquareAvailable()) {
            // Cleared before ShowAd, which may need a new poll: with polling_ still true StartPoll
            // would return at once and the wait would end for good.
            view->polling_ = false;
            view->poll_ = 0;
            view->ShowAd();
            co_return;
        }
        co_await WaitForSeconds{kPollSeconds};
    }
}

void FennVideoController::HideAd() {
    // The local copy keeps the square alive if its callback empties currentAd_ during the call.
    if (auto ad = currentAd_) ad->Hide();
}

void FennVideoController::ClickAd() {
    if (auto ad = currentAd_) ad->Click();
}

void FennVideoController::OnDestroyed() {
    if (poll_) {
        if (auto host = registry::Core::EngineHost()) host->StopRoutine(poll_);
    }
    poll_ = 0;
    polling_ = false;
    if (auto ad = std::exchange(currentAd_, nullptr)) ad->Hide();
}

}  // namespace velmora::facade
