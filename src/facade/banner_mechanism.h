#pragma once
// The banner strip: alternates between the provider's banner and a house
// banner (every N-th banner, the first included), refreshes the pair on a
// timer, steps aside while a full-screen ad shows and comes back afterwards
// when the game still wants a banner.
//
// The refresh period comes from "BannerRefreshTime" (seconds, 20 when
// empty, unreadable, not finite or <= 0) and only periods of at least one
// second refresh; "FennBannerInterval" <= 0 turns house banners and the
// refresh off. A component on the child object "BannerMechanism" of the
// facade; one process-wide instance. Main thread.
#include <memory>
#include <vector>

#include <velmora/crosspromo/ad.h>
#include <velmora/facade/ads_provider.h>
#include <velmora/facade/main_thread_entry.h>
#include <velmora/platform/engine/scene_object.h>
#include <velmora/support/event.h>

namespace velmora::facade {

class BannerMechanism : public platform::engine::Behaviour {
public:
    static constexpr float kDefaultRefreshTime = 20.f;
    static constexpr float kMinimumRefreshTime = 1.f;

    // Handed to the house banner's Shown; the facade raises its banner event on it.
    Event<> BannerShown;

    static BannerMechanism* Instance();
    static bool BannerOnScreen();

    void SetAdsProvider(IAdsProvider* provider);
    void ShowBanner();
    void HideBanner(bool userAction);
    void FullscreenAdShowed();
    void AfterFullscreenAd();

    bool IsBannerOnScreen() const { return bannerOnScreen_; }
    bool BannerShouldBeShowed() const { return bannerShouldBeShowed_; }
    bool FennOnScreen() const { return fennOnScreen_; }
    bool InterstitialOnScreen() const { return interstitialOnScreen_; }
    bool BannerQueued() const { return bannerQueued_; }
    bool TimerRunning() const { return timerRunning_; }
    int Count() const { return count_; }
    int Interval() const { return interval_; }
    float RefreshTimer() const { return refreshTimer_; }
    float FennBannerTime() const { return fennBannerTime_; }
    bool HasHouseBanner() const { return currentlyDisplayedCrossPromoBanner_ != nullptr; }
    std::shared_ptr<crosspromo::IAd> HouseBanner() const { return currentlyDisplayedCrossPromoBanner_; }

protected:
    void Awake() override;
    void OnFrame() override;
    void OnDestroyed() override;

private:
    void ReadRefreshTime();
    void ReadInterval();
    void CatchBanner();
    Routine WaitForProvider();
    float Now() const;
    // Destroys the house banner (the registry's teardown, the object's end).
    void ReleaseHouseBanner();

    bool bannerOnScreen_ = false;
    bool bannerShouldBeShowed_ = false;
    int count_ = 0;
    int interval_ = 0;
    float timer_ = 0;
    float refreshTimer_ = kDefaultRefreshTime;
    bool timerRunning_ = false;
    float fennBannerTime_ = 0;
    bool fennOnScreen_ = false;
    bool interstitialOnScreen_ = false;
    bool bannerQueued_ = false;
    ProviderRef adsProvider_;
    std::shared_ptr<crosspromo::IAd> currentlyDisplayedCrossPromoBanner_;
    std::weak_ptr<crosspromo::IAd> shownHouseBanner_;  // the last one on screen
    bool refreshing_ = false;                          // the refresh timer starts this turn

    ScopedSubscription houseShownSubscription_;
    std::vector<ScopedSubscription> subscriptions_;
};

}  // namespace velmora::facade
