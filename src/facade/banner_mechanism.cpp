#include <velmora/facade/banner_mechanism.h>

#include <algorithm>
#include <cmath>

#include <velmora/crosspromo/cross_promo_service.h>
#include <velmora/facade/orbis.h>
#include <velmora/logging/log.h>
#include <velmora/platform/engine/engine.h>
#include <velmora/registry/core.h>
#include <velmora/support/sdk_observer.h>

namespace velmora::facade {

using crosspromo::AdUnit;
using logging::Log;

namespace {
BannerMechanism* instance = nullptr;
}  // namespace

BannerMechanism* BannerMechanism::Instance() { return instance; }

bool BannerMechanism::BannerOnScreen() { return instance && instance->bannerOnScreen_; }

void BannerMechanism::Awake() {
    instance = this;
    auto after = [this] { AfterFullscreenAd(); };
    subscriptions_.emplace_back(Orbis::InterstitialCloseEvent.Subscribe(MainThreadHandler<>(*this, after)));
    subscriptions_.emplace_back(Orbis::InterstitialFailEvent.Subscribe(MainThreadHandler<>(*this, after)));
    subscriptions_.emplace_back(Orbis::VideoCancelEvent.Subscribe(MainThreadHandler<>(*this, after)));
    subscriptions_.emplace_back(Orbis::VideoFailEvent.Subscribe(MainThreadHandler<>(*this, after)));
    subscriptions_.emplace_back(Orbis::VideoSuccessEvent.Subscribe(MainThreadHandler<>(*this, after)));
    // The house banner goes before the cross-promotion service's controllers do.
    subscriptions_.emplace_back(
        registry::Core::WillDeinitialize().Subscribe(MainThreadHandler<>(*this, [this] { ReleaseHouseBanner(); })));
}

void BannerMechanism::ReleaseHouseBanner() {
    houseShownSubscription_.Reset();
    fennBannerTime_ = 0;
    if (auto banner = std::exchange(currentlyDisplayedCrossPromoBanner_, nullptr)) banner->Destroy();
}

void BannerMechanism::OnDestroyed() {
    subscriptions_.clear();
    ReleaseHouseBanner();
    if (instance == this) instance = nullptr;
}

float BannerMechanism::Now() const { return static_cast<float>(GetEngine().Time().realTimeSinceStartUp); }

void BannerMechanism::SetAdsProvider(IAdsProvider* provider) {
    if (!provider) return;
    adsProvider_.Set(provider);
    subscriptions_.emplace_back(
        provider->BannerShowEvent.Subscribe(MainThreadHandler<>(*this, [this] { CatchBanner(); })));
}

void BannerMechanism::ReadRefreshTime() {
    const std::string text = Orbis::GetParameter("BannerRefreshTime");
    if (text.empty()) {
        refreshTimer_ = kDefaultRefreshTime;
        return;
    }
    auto parsed = ParseRemoteDecimal(text);
    if (!parsed) {
        Log::Warning("fenn banner time refresh parse error: \"" + text + "\" is not a number");
        refreshTimer_ = kDefaultRefreshTime;
        return;
    }
    const float value = static_cast<float>(*parsed);
    // Under a second would refresh every frame: the period is at least a second.
    refreshTimer_ = std::isfinite(value) && value > 0 ? std::max(value, kMinimumRefreshTime) : kDefaultRefreshTime;
}

void BannerMechanism::ReadInterval() {
    const std::string text = Orbis::GetParameter("FennBannerInterval");
    if (text.empty()) {
        interval_ = 0;
        return;
    }
    auto parsed = ParseRemoteInt(text);
    if (!parsed) {
        Log::Warning("jes banner config parse error: \"" + text + "\" is not an integer");
        interval_ = 0;
        return;
    }
    interval_ = *parsed;
}

void BannerMechanism::ShowBanner() {
    if (!Orbis::InitializationComplete()) return;
    if (bannerOnScreen_ || interstitialOnScreen_) return;
    HideBanner(true);
    bannerShouldBeShowed_ = true;

    ReadRefreshTime();
    timerRunning_ = true;
    timer_ = Now();
    ReadInterval();

    if (interval_ >= 1 && count_ % interval_ == 0) {
        fennOnScreen_ = true;
        if (!currentlyDisplayedCrossPromoBanner_) {
            if (auto service = registry::Core::GetService<crosspromo::CrossPromoService>())
                currentlyDisplayedCrossPromoBanner_ = service->GetAd(AdUnit::Banner);
        }
        const bool refresh = std::exchange(refreshing_, false);
        sdk_observation::Notify([&](ISdkObserver& o) {
            o.OnBannerTurn(count_ + 1, true, currentlyDisplayedCrossPromoBanner_ != nullptr, refresh);
        });
        if (auto banner = currentlyDisplayedCrossPromoBanner_) {
            houseShownSubscription_ = banner->Shown().Subscribe(MainThreadHandler<>(*this, [this] {
                const bool again = !shownHouseBanner_.owner_before(currentlyDisplayedCrossPromoBanner_) &&
                                   !currentlyDisplayedCrossPromoBanner_.owner_before(shownHouseBanner_);
                shownHouseBanner_ = currentlyDisplayedCrossPromoBanner_;
                sdk_observation::Notify([&](ISdkObserver& o) { o.OnHouseBannerShown(again); });
                BannerShown.Raise();
            }));
            banner->Show();
        }
        if (auto* provider = adsProvider_.Get()) provider->HideBanner();
        bannerOnScreen_ = true;
        ++count_;
        return;
    }
    if (auto* provider = adsProvider_.Get()) {
        const bool refresh = std::exchange(refreshing_, false);
        sdk_observation::Notify([&](ISdkObserver& o) { o.OnBannerTurn(count_ + 1, false, false, refresh); });
        provider->ShowBanner();
        bannerOnScreen_ = true;
        ++count_;
        return;
    }
    if (!bannerQueued_) {
        bannerQueued_ = true;
        StartRoutine(WaitForProvider());
    }
}

Routine BannerMechanism::WaitForProvider() {
    while (!adsProvider_.Get()) co_await WaitForSecondsRealtime(1.0);
    bannerQueued_ = false;
    // The game may have hidden the banner meanwhile, or a full-screen ad
    // (which brings it back when it ends) may be on screen.
    if (!bannerShouldBeShowed_ || bannerOnScreen_ || interstitialOnScreen_) co_return;
    adsProvider_.Get()->ShowBanner();
    bannerOnScreen_ = true;
    ++count_;
}

void BannerMechanism::HideBanner(bool userAction) {
    // Must run before fennOnScreen_ is cleared. Time adds up over showings: with a refresh time of
    // 20, a banner hidden after 12 seconds is kept for reuse, and 9 more make 21, so it is
    // destroyed and the next house turn asks for a new ad.
    if (fennOnScreen_) fennBannerTime_ += Now() - timer_;
    if (userAction) bannerShouldBeShowed_ = false;
    bannerOnScreen_ = false;
    fennOnScreen_ = false;
    timerRunning_ = false;
    houseShownSubscription_.Reset();
    if (auto banner = currentlyDisplayedCrossPromoBanner_) {
        if (fennBannerTime_ > refreshTimer_) {
            currentlyDisplayedCrossPromoBanner_ = nullptr;
            fennBannerTime_ = 0;
            banner->Destroy();
        } else {
            banner->Hide();
        }
    }
    if (auto* provider = adsProvider_.Get()) provider->HideBanner();
}

void BannerMechanism::FullscreenAdShowed() {
    interstitialOnScreen_ = true;
    // Passing false keeps bannerShouldBeShowed_, which AfterFullscreenAd checks.
    if (bannerOnScreen_) HideBanner(false);
}

void BannerMechanism::AfterFullscreenAd() {
    // Cleared first because ShowBanner returns at once while it is set.
    interstitialOnScreen_ = false;
    if (bannerShouldBeShowed_ && !bannerOnScreen_) ShowBanner();
}

void BannerMechanism::CatchBanner() {
    if (fennOnScreen_) {
        if (auto* provider = adsProvider_.Get()) provider->HideBanner();
    }
}

void BannerMechanism::OnFrame() {
    if (!timerRunning_ || interval_ < 1) return;
    if (Now() - timer_ > refreshTimer_) {
        HideBanner(false);
        refreshing_ = true;
        ShowBanner();
        refreshing_ = false;
    }
}

}  // namespace velmora::facade
