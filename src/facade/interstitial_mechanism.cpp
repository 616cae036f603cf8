/*
 * Serves interstitial requests from two sources, the ads provider and one house ad held ready, and
 * passes the outcome of either on through the same events. ApplyConfiguration sets the interval
 * and may load the house ad, ShowInterstitial picks the source, and the ad's hidden and failed
 * callbacks drop it so that the next request loads another. The pacing gate at the end works apart
 * from this: its only state is the time of the last mark, and it reads the remote table anew on
 * each check.
 */
#include <velmora/facade/interstitial_mechanism.h>
#include <velmora/facade/interstitial_mechanism_testing.h>

#include <velmora/crosspromo/cross_promo_service.h>
#include <velmora/facade/banner_mechanism.h>
#include <velmora/facade/mechanism_configuration.h>
#include <velmora/facade/orbis.h>
#include <velmora/logging/log.h>
#include <velmora/platform/engine/engine.h>
#include <velmora/registry/core.h>
#include <velmora/remote/firebase_remote_config_service.h>

namespace velmora::facade {

using crosspromo::AdUnit;
using crosspromo::CrossPromoService;
using logging::Log;

namespace {

double RealNow() {
    auto* engine = platform::engine::Engine::Instance();
    return engine ? engine->Time().realTimeSinceStartUp : 0.0;
}

}  // namespace

std::string RemoteTableValue(const std::string& key) {
    auto remote = registry::Core::GetService<remote::IFirebaseRemoteConfigService>();
    if (!remote) return {};
    return remote::RemoteValue(remote->RemoteConfig(), key);
}

void InterstitialMechanism::Initialize() {
    FollowRemoteConfiguration(
        *this, lifeSubscriptions_, [this] { ApplyConfiguration(); }, [this] { DeinitializeCrossPromo(); });
}

void InterstitialMechanism::SetAdsProvider(IAdsProvider* provider) {
    if (!provider || adsProvider_.WasSet()) return;
    adsProvider_.Set(provider);
    providerSubscriptions_.emplace_back(provider->EndOfAdEvent.Subscribe(MainThreadHandler<>(*this, [this] {
        if (showBannerAgain_) {
            Orbis::ShowBanner();
            showBannerAgain_ = false;
        }
        InterstitialCloseEvent.Raise();
    })));
    providerSubscriptions_.emplace_back(provider->InterstitialClickedEvent.Subscribe(
        MainThreadHandler<>(*this, [this] { InterstitialClickEvent.Raise(); })));
    providerSubscriptions_.emplace_back(
        provider->InterstitialDisplayEvent.Subscribe(MainThreadHandler<const std::string&>(
            *this, [this](const std::string& placement) { InterstitialDisplayEvent.Raise(placement); })));
    providerSubscriptions_.emplace_back(
        provider->AdFailEvent.Subscribe(MainThreadHandler<>(*this, [this] { InterstitialFailEvent.Raise(); })));
}

void InterstitialMechanism::ApplyConfiguration() {
    // The flag is only ever raised here, so a later configuration without this value does not take
    // it back.
    if (Orbis::GetParameter("CpInterstitialPossibleFirst") == "TRUE") firstNonCPFired_ = true;
    const std::string interval = Orbis::GetParameter("FennInterstitialInterval");
    if (interval.empty()) return;
    auto parsed = ParseRemoteInt(interval);
    cpInterstitialInterval_ = parsed.value_or(0);
    if (parsed && *parsed > 0 && !cpInterstitial_ && firstNonCPFired_) LoadCpInterstitial();
}

bool InterstitialMechanism::LoadCpInterstitial() {
    if (cpInterstitialInterval_ < 0) return false;
    auto service = registry::Core::GetService<CrossPromoService>();
    if (!service) return false;
    auto ad = service->GetAd(AdUnit::Interstitial);
    if (!ad) return false;
    cpInterstitial_ = ad;
    // The click subscription is stored apart from the other three because it may outlive the ad:
    // DestroyCpInterstitial hands it to KeepPendingClick, while the others end at once.
    cpClick_ = ad->Clicked().Subscribe(MainThreadHandler<>(*this, [this] { InterstitialClickEvent.Raise(); }));
    cpSubscriptions_.emplace_back(ad->Shown().Subscribe(MainThreadHandler<>(*this, [this] { OnCpShown(); })));
    cpSubscriptions_.emplace_back(ad->Hidden().Subscribe(MainThreadHandler<>(*this, [this] { OnCpHidden(); })));
    cpSubscriptions_.emplace_back(ad->ShowFailed().Subscribe(MainThreadHandler<>(*this, [this] { OnCpShowFailed(); })));
    return true;
}

void InterstitialMechanism::DestroyCpInterstitial() {
    KeepPendingClick(pendingClicks_, std::move(cpClick_));
    cpSubscriptions_.clear();
    // The member is emptied before Destroy runs, so code reached from that call already finds no
    // house ad held.
    if (auto ad = std::exchange(cpInterstitial_, nullptr)) ad->Destroy();
}

void InterstitialMechanism::DeinitializeCrossPromo() { DestroyCpInterstitial(); }

// Asking can have an effect: with no ad held, the query itself tries to load one and subscribes to
// it.
bool InterstitialMechanism::IsCpInterstitalReady() { return cpInterstitial_ || LoadCpInterstitial(); }

bool InterstitialMechanism::IsInterstitialReady(const std::string& placement) {
    if (auto* provider = adsProvider_.Get(); provider && provider->IsInterstitialReady(placement)) return true;
    if (!firstNonCPFired_) return false;
    return IsCpInterstitalReady();
}

void InterstitialMechanism::ShowHouse() {
    normalAdsCounter_ = 0;
    auto ad = cpInterstitial_;  // a failure inside the call lets go of it
    ad->Show();
}

void InterstitialMechanism::ShowInterstitial(const std::string& placement) {
    lastPlacement_ = placement;
    // With an interval of 3, two provider shows bring the counter to 2, and 2 + 1 >= 3 gives the
    // third show to the house ad, which sets the counter back to 0. If no house ad can be had, the
    // provider takes the turn and the counter climbs on, so the next show tries the house ad
    // again.
    if (cpInterstitialInterval_ >= 1 && normalAdsCounter_ + 1 >= cpInterstitialInterval_ && IsCpInterstitalReady()) {
        firstNonCPFired_ = true;
        ShowHouse();
        return;
    }
    if (auto* provider = adsProvider_.Get(); provider && provider->IsInterstitialReady(placement)) {
        ++normalAdsCounter_;
        provider->ShowAdWithLocation(placement);
        return;
    }
    if (cpInterstitialInterval_ >= 0 && IsCpInterstitalReady()) {
        ShowHouse();
        return;
    }
    RaiseFailAtEndOfFrame();
}

void InterstitialMechanism::StartCachingInterstitial() {
    if (auto* provider = adsProvider_.Get()) provider->StartCachingInterstitial();
}

void InterstitialMechanism::RaiseFailAtEndOfFrame() {
    StartRoutine(AtEndOfFrame([this] { InterstitialFailEvent.Raise(); }));
}

void InterstitialMechanism::OnCpShown() {
    // Only a banner that is on screen now is noted for return, so closing the ad does not bring up
    // one that was hidden before.
    if (BannerMechanism::BannerOnScreen()) {
        Orbis::HideBanner();
        showBannerAgain_ = true;
    }
    InterstitialDisplayEvent.Raise(lastPlacement_);
}

// The closed ad is let go of at once: until the end of the frame a show must
// load a fresh one instead of showing the disposed one.
void InterstitialMechanism::OnCpHidden() {
    DestroyCpInterstitial();
    StartRoutine(AtEndOfFrame([this] {
        if (showBannerAgain_) {
            Orbis::ShowBanner();
            showBannerAgain_ = false;
        }
        InterstitialCloseEvent.Raise();
    }));
}

void InterstitialMechanism::OnCpShowFailed() {
    DestroyCpInterstitial();
    StartRoutine(AtEndOfFrame([this] { InterstitialFailEvent.Raise(); }));
}

void InterstitialMechanism::OnDestroyed() {
    providerSubscriptions_.clear();
    lifeSubscriptions_.clear();
    DestroyCpInterstitial();
    // Comes last, since DestroyCpInterstitial may just have moved the click subscription in here.
    pendingClicks_.clear();
}

bool InterstitialPacing::BlockedByRemoteConfig() {
    auto* engine = platform::engine::Engine::Instance();
    const std::string reviewMode = RemoteTableValue("REVIEW_MODE");
    if (engine && !reviewMode.empty() && reviewMode == engine->App().version) {
        Log::Info(kReviewModeLog);
        return true;
    }
    const std::string active = RemoteTableValue("INTERSTITIALS_ACTIVE");
    if (active == "FALSE") {
        Log::Info(kDisabledLog);
        return true;
    }
    // Only the exact text "TRUE" leads on to the interval check; an absent or different value lets
    // the interstitial through without pacing.
    if (active != "TRUE") return false;
    auto interval = ParseRemoteDecimal(RemoteTableValue("INTERSTITIAL_ADS_INTERVAL"));
    // The negated comparison turns away NaN as well as zero and negative intervals.
    if (!interval || !(*interval > 0)) return false;
    // With an interval of 30 and a mark at 100, a call at 120 finds 100 > 90 and is blocked, while
    // one at 130 finds 100 > 100 false and passes. The initial mark of 0 blocks in the same way
    // during the first 30 seconds after start-up.
    if (static_cast<double>(watchedTime_) > RealNow() - *interval) {
        Log::Info(kTooShortLog);
        return true;
    }
    return false;
}

void InterstitialPacing::MarkWatched() { watchedTime_ = static_cast<float>(RealNow()); }

void ResetInterstitialPacingForTests() { InterstitialPacing::watchedTime_ = 0; }

void InterstitialPacing::RefreshWatchedTime() {
    if (RemoteTableValue("RESET_INTERSTITIAL_INTERVAL") == "TRUE") MarkWatched();
}

}  // namespace velmora::facade
