/*
 * Decides for each rewarded show whether a provider video or a house ad runs, and turns the
 * callbacks of both into one set of events. ShowRewarded weighs the configured interval against a
 * count of provider shows, and falls back to the other source, or to a failure, when its choice
 * has nothing ready. One house ad is held at a time: it is let go of when hidden or failed, and a
 * replacement is tried at the end of that frame, just before the outcome is raised.
 */
#include <velmora/facade/rewarded_mechanism.h>

#include <velmora/crosspromo/cross_promo_service.h>
#include <velmora/facade/mechanism_configuration.h>
#include <velmora/facade/orbis.h>
#include <velmora/registry/core.h>
#include <velmora/remote/firebase_remote_config_service.h>

namespace velmora::facade {

using crosspromo::AdUnit;
using crosspromo::CrossPromoService;

void RewardedMechanism::Initialize() {
    FollowRemoteConfiguration(
        *this, lifeSubscriptions_, [this] { ApplyConfiguration(); }, [this] { DeinitializeCrossPromo(); });
}

// A null provider is ignored without using up the single slot, so a real one can still follow.
void RewardedMechanism::SetAdsProvider(IAdsProvider* provider) {
    if (!provider || adsProvider_.WasSet()) return;
    adsProvider_.Set(provider);
    auto& subs = providerSubscriptions_;
    subs.emplace_back(provider->VideoCachedSuccessfulEvent.Subscribe(
        MainThreadHandler<>(*this, [this] { OnVideoCachedSuccessfulEvent(); })));
    subs.emplace_back(provider->VideoDisplayEvent.Subscribe(MainThreadHandler<const std::string&>(
        *this, [this](const std::string& placement) { OnVideoDisplayEvent(placement); })));
    subs.emplace_back(
        provider->VideoSuccessEvent.Subscribe(MainThreadHandler<>(*this, [this] { OnVideoSuccessEvent(); })));
    subs.emplace_back(provider->VideoFailEvent.Subscribe(MainThreadHandler<const std::string&>(
        *this, [this](const std::string& placement) { OnVideoFailEvent(placement); })));
    subs.emplace_back(
        provider->VideoCanceledEvent.Subscribe(MainThreadHandler<>(*this, [this] { OnVideoCanceledEvent(); })));
    subs.emplace_back(provider->VideoClickEvent.Subscribe(MainThreadHandler<>(*this, [this] { OnVideoClickEvent(); })));
}

// An empty interval keeps the previous value, while text that yields no number sets it to 0. The
// "TRUE" switch can only open the firstNonCPFired_ gate; no value closes it again. Preloading
// needs a positive interval read in this very call.
void RewardedMechanism::ApplyConfiguration() {
    const std::string interval = Orbis::GetParameter("FennRewardedInterval");
    std::optional<int> parsed;
    if (!interval.empty()) {
        parsed = ParseRemoteInt(interval);
        cpRewardedInterval_ = parsed.value_or(0);
    }
    if (Orbis::GetParameter("CpRewardedPossibleFirst") == "TRUE") firstNonCPFired_ = true;
    if (parsed && *parsed > 0 && !cpRewarded_ && firstNonCPFired_) LoadCpRewarded();
}

// Call it only while cpRewarded_ is null, as the callers here check: it appends to
// cpSubscriptions_ without clearing them. A negative interval blocks house ads altogether, whereas
// 0 still lets them stand in for the provider.
bool RewardedMechanism::LoadCpRewarded() {
    if (cpRewardedInterval_ < 0) return false;
    auto service = registry::Core::GetService<CrossPromoService>();
    if (!service) return false;
    auto ad = std::dynamic_pointer_cast<crosspromo::Rewarded>(service->GetAd(AdUnit::Rewarded));
    if (!ad) return false;
    cpRewarded_ = ad;
    cpClick_ = ad->Clicked().Subscribe(MainThreadHandler<>(*this, [this] { OnVideoClickEvent(); }));
    cpSubscriptions_.emplace_back(
        ad->Shown().Subscribe(MainThreadHandler<>(*this, [this] { OnVideoDisplayEvent(lastPlacement_); })));
    cpSubscriptions_.emplace_back(ad->Hidden().Subscribe(MainThreadHandler<>(*this, [this] { OnCpHidden(); })));
    cpSubscriptions_.emplace_back(ad->ShowFailed().Subscribe(MainThreadHandler<>(*this, [this] { OnCpShowFailed(); })));
    return true;
}

// The click subscription is moved aside rather than dropped, so a click still resolving can be
// raised. The member is emptied before Destroy runs, so code reached from that call already finds
// no ad.
void RewardedMechanism::DestroyCpRewarded() {
    KeepPendingClick(pendingClicks_, std::move(cpClick_));
    cpSubscriptions_.clear();
    if (auto ad = std::exchange(cpRewarded_, nullptr)) ad->Destroy();
}

void RewardedMechanism::DeinitializeCrossPromo() { DestroyCpRewarded(); }

bool RewardedMechanism::IsCpRewardedReady() { return cpRewarded_ || LoadCpRewarded(); }

// withCP only decides whether a load is attempted; a house ad that is already loaded counts either
// way once the gate is open.
bool RewardedMechanism::IsRewardedReady(const std::string& placement, bool withCP) {
    if (auto* provider = adsProvider_.Get(); provider && provider->IsVideoAvailable(placement)) return true;
    if (!firstNonCPFired_) return false;
    if (withCP && !cpRewarded_) LoadCpRewarded();
    return cpRewarded_ != nullptr;
}

bool RewardedMechanism::IsRewardedShowed() {
    auto* provider = adsProvider_.Get();
    return provider && provider->IsVideoShowed();
}

void RewardedMechanism::ShowHouse() {
    normalAdsCounter_ = 0;
    auto ad = cpRewarded_;  // a failure inside the call lets go of it
    ad->Show();
}

// With an interval of 3 the counter goes 0, 1, 2 over two provider shows; on the third, 2 + 1 >= 3
// picks the house ad and ShowHouse resets the counter to 0.
void RewardedMechanism::ShowRewarded(const std::string& placement) {
    lastPlacement_ = placement;
    if (cpRewardedInterval_ > 0 && normalAdsCounter_ + 1 >= cpRewardedInterval_ && IsCpRewardedReady()) {
        ShowHouse();
        return;
    }
    if (auto* provider = adsProvider_.Get(); provider && provider->IsVideoAvailable(placement)) {
        firstNonCPFired_ = true;
        ++normalAdsCounter_;
        provider->ShowVideo(placement);
        return;
    }
    if (cpRewardedInterval_ >= 0 && IsCpRewardedReady()) {
        ShowHouse();
        return;
    }
    StartRoutine(AtEndOfFrame([this] { OnVideoFailEvent(lastPlacement_); }));
}

// The closed ad is let go of at once and the next one loaded before the
// outcome is raised: a handler that asks for another video gets a fresh ad.
void RewardedMechanism::OnCpHidden() {
    // The reward must be read before DestroyCpRewarded empties the pointer.
    const bool rewarded = cpRewarded_ && cpRewarded_->GrantReward();
    DestroyCpRewarded();
    StartRoutine(AtEndOfFrame([this, rewarded] {
        if (!cpRewarded_) LoadCpRewarded();
        if (rewarded)
            OnVideoSuccessEvent();
        else
            OnVideoCanceledEvent();
    }));
}

void RewardedMechanism::OnCpShowFailed() {
    DestroyCpRewarded();
    StartRoutine(AtEndOfFrame([this] {
        if (!cpRewarded_) LoadCpRewarded();
        OnVideoFailEvent(lastPlacement_);
    }));
}

// pendingClicks_ is cleared last because DestroyCpRewarded may still add the current click to it.
void RewardedMechanism::OnDestroyed() {
    providerSubscriptions_.clear();
    lifeSubscriptions_.clear();
    DestroyCpRewarded();
    pendingClicks_.clear();
}

}  // namespace velmora::facade
