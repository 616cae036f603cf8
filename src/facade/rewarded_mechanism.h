#pragma once
// Chooses the source of each rewarded video like the interstitial
// mechanism: every N-th show a house rewarded ad, the mediation provider
// otherwise, each standing in for the other. Re-raises six outcomes; a
// failure is raised at the end of the frame of the show call.
//
// A component on the object "RewardedMechanism"; main thread.
#include <memory>
#include <string>
#include <vector>

#include <velmora/crosspromo/web_view_ads.h>
#include <velmora/facade/ads_provider.h>
#include <velmora/facade/main_thread_entry.h>
#include <velmora/platform/engine/scene_object.h>
#include <velmora/support/event.h>

namespace velmora::facade {

class RewardedMechanism : public platform::engine::Behaviour {
public:
    Event<> VideoCachedSuccessfulEvent;
    Event<const std::string&> VideoDisplayEvent;
    Event<> VideoSuccessEvent;
    Event<const std::string&> VideoFailEvent;
    Event<> VideoCanceledEvent;
    Event<> VideoClickEvent;

    void Initialize();
    // Only the first provider is taken.
    void SetAdsProvider(IAdsProvider* provider);
    bool IsRewardedReady(const std::string& placement, bool withCP);
    bool IsRewardedShowed();
    void ShowRewarded(const std::string& placement);
    bool IsCpRewardedReady();
    void DeinitializeCrossPromo();

    // The configuration step (remote first, then local values).
    void ApplyConfiguration();

    int NormalAdsCounter() const { return normalAdsCounter_; }
    int CpRewardedInterval() const { return cpRewardedInterval_; }
    bool FirstNonCPFired() const { return firstNonCPFired_; }
    bool HasCpRewarded() const { return cpRewarded_ != nullptr; }

    // The loaded house ad, or null.
    std::shared_ptr<crosspromo::IAd> CpAd() const { return cpRewarded_; }

protected:
    virtual void OnVideoCachedSuccessfulEvent() { VideoCachedSuccessfulEvent.Raise(); }
    virtual void OnVideoDisplayEvent(const std::string& placement) { VideoDisplayEvent.Raise(placement); }
    virtual void OnVideoSuccessEvent() { VideoSuccessEvent.Raise(); }
    virtual void OnVideoFailEvent(const std::string& placement) { VideoFailEvent.Raise(placement); }
    virtual void OnVideoCanceledEvent() { VideoCanceledEvent.Raise(); }
    virtual void OnVideoClickEvent() { VideoClickEvent.Raise(); }

    void OnDestroyed() override;

private:
    bool LoadCpRewarded();
    void DestroyCpRewarded();
    void ShowHouse();
    void OnCpHidden();
    void OnCpShowFailed();

    int normalAdsCounter_ = 0;
    int cpRewardedInterval_ = 0;
    std::shared_ptr<crosspromo::Rewarded> cpRewarded_;
    std::string lastPlacement_;
    bool firstNonCPFired_ = false;
    ProviderRef adsProvider_;

    std::vector<ScopedSubscription> providerSubscriptions_;
    std::vector<ScopedSubscription> cpSubscriptions_;
    ScopedSubscription cpClick_;
    std::vector<ScopedSubscription> pendingClicks_;  // of house ads let go of while a click resolves
    std::vector<ScopedSubscription> lifeSubscriptions_;
};

}  // namespace velmora::facade
