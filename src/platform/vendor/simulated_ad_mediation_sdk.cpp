/*
 * Answers ad calls with timed outcomes chosen by the settings and seeded draws. Load and show
 * calls are logged, checked against the current state and turned into deliveries on
 * SimulatedDelivery. Where a delivery changes state, the change sits in its apply step, which runs
 * before the event is raised, so a handler already sees the result. Nothing loads or shows until
 * Init has completed, which also starts the first rewarded load. Interstitials and banners load on
 * request, while rewarded videos reload when a shown one closes.
 */
#include <velmora/platform/vendor/simulated_ad_mediation_sdk.h>

#include <algorithm>
#include <memory>

#include <velmora/platform/engine/console.h>
#include <velmora/platform/vendor/recent_log.h>

namespace velmora::platform::vendor {
namespace {

std::string Bool(bool b) { return b ? "true" : "false"; }

}  // namespace

// The generators are seeded from settings_, which is declared first, because the parameter has
// been moved from by then. Keeping them separate means that turning on skipRate or ecpmSpread
// leaves the fills of a given seed unchanged. The unsigned seed arithmetic may wrap; seed 1 gives
// 2654435778 for revenue and 2246822548 for skips.
SimulatedAdMediationSdk::SimulatedAdMediationSdk(SimulatedAdMediationSettings settings)
    : settings_(std::move(settings)),
      random_(settings_.seed),
      revenueRandom_(settings_.seed * 2654435761u + 17),
      skipRandom_(settings_.seed * 2246822519u + 29) {
    delivery_.SetThread(settings_.callbackThread);
    engine::debug::Log("SimulatedAdMediationSdk :: simulated ad-mediation SDK, no ads are served");
}

void SimulatedAdMediationSdk::Call(std::string entry) { callsDropped_ += AppendRecent(calls_, std::move(entry)); }

bool SimulatedAdMediationSdk::HasCall(const std::string& call) const {
    return std::find(calls_.begin(), calls_.end(), call) != calls_.end();
}

// Rates of 0 and 1, or beyond them, answer without a draw, so random_ advances only for a rate
// strictly between the two.
bool SimulatedAdMediationSdk::Fills() {
    if (settings_.fillRate >= 1) return true;
    if (settings_.fillRate <= 0) return false;
    return std::bernoulli_distribution(settings_.fillRate)(random_);
}

void SimulatedAdMediationSdk::Init(const std::string& appKey) {
    Call("Init(" + appKey + ")");
    // The first call is final even if it never completes: after an Init with an empty key, a
    // second one with a real key is logged and then ignored.
    if (initStarted_) return;
    initStarted_ = true;
    if (!settings_.initCompletes || appKey.empty()) return;
    delivery_.Schedule(
        settings_.initDelay,
        [this] {
            // Set in apply so that a handler of InitializationCompleted can load at once. With the
            // defaults the first rewarded answer comes 0.1 + 0.5 = 0.6 seconds after Init.
            initialized_ = true;
            ReloadRewarded();
        },
        [this] { InitializationCompleted.Raise(); });
}

void SimulatedAdMediationSdk::SetUserId(const std::string& userId) {
    userId_ = userId;
    Call("SetUserId(" + userId + ")");
}
void SimulatedAdMediationSdk::ShouldTrackNetworkState(bool track) {
    Call("ShouldTrackNetworkState(" + Bool(track) + ")");
}
void SimulatedAdMediationSdk::EnableClientSideCallbacks(bool enable) {
    Call("EnableClientSideCallbacks(" + Bool(enable) + ")");
}
void SimulatedAdMediationSdk::SetConsent(bool consent) {
    consent_ = consent;
    Call("SetConsent(" + Bool(consent) + ")");
}
void SimulatedAdMediationSdk::SetMetaData(const std::string& key, const std::string& value) {
    metaData_[key] = value;
    Call("SetMetaData(" + key + "=" + value + ")");
}
void SimulatedAdMediationSdk::SetSegment(const MediationSegment& segment) {
    segment_ = segment;
    std::string fields;
    for (const auto& [name, value] : segment.customFields) fields += (fields.empty() ? "" : ",") + name + "=" + value;
    Call("SetSegment(" + fields + ")");
    delivery_.Schedule(0, [this, segment] { SegmentReceived.Raise(segment); });
}
void SimulatedAdMediationSdk::OnPause(bool paused) {
    paused_ = paused;
    Call("OnPause(" + Bool(paused) + ")");
}

// Compares the count kept by Shown() with the limit. With a limit of 2 the third show is refused,
// as 2 >= 2; with a limit of 0 an unshown placement is capped, as 0 >= 0.
bool SimulatedAdMediationSdk::Capped(const std::string& placement) const {
    auto limit = settings_.placementShowLimit.find(placement);
    if (limit == settings_.placementShowLimit.end()) return false;
    auto shown = shows_.find(placement);
    return (shown == shows_.end() ? 0 : shown->second) >= limit->second;
}

bool SimulatedAdMediationSdk::IsInterstitialPlacementCapped(const std::string& placement) const {
    return Capped(placement);
}
bool SimulatedAdMediationSdk::IsRewardedVideoPlacementCapped(const std::string& placement) const {
    return Capped(placement);
}

void SimulatedAdMediationSdk::Shown(const std::string& placement) { ++shows_[placement]; }

// Takes the next impression number, so it must be called once per impression. An ad unit listed in
// ecpm overrides settings_.revenue even when that is none.
ImpressionData SimulatedAdMediationSdk::Impression(const std::string& adUnit, const std::string& placement) {
    ImpressionData data;
    data.adNetwork = settings_.adNetwork;
    data.adUnit = adUnit;
    data.instanceName = settings_.instanceName;
    data.placement = placement;
    data.revenue = settings_.revenue;
    if (auto ecpm = settings_.ecpm.find(adUnit); ecpm != settings_.ecpm.end()) {
        double factor = 1;
        if (settings_.ecpmSpread > 0) {
            const double sigma = settings_.ecpmSpread;
            // A log-normal has mean exp(mu + sigma^2 / 2), so mu = -sigma^2 / 2 makes the mean
            // factor 1. An eCPM of 12 thus averages 0.012 per impression at any spread; a spread
            // of 0.5 gives mu = -0.125.
            factor = std::lognormal_distribution<double>(-sigma * sigma / 2, sigma)(revenueRandom_);
        }
        data.revenue = std::max(0.0, ecpm->second) / 1000 * factor;
    }
    const int n = ++impressions_;
    data.allData = {{"impression_id", settings_.impressionIdPrefix + std::to_string(n)},
                    {"ad_network", data.adNetwork},
                    {"ad_unit", adUnit},
                    {"instance_name", data.instanceName},
                    {"placement", placement},
                    {"country", "US"}};
    if (data.revenue) data.allData["revenue"] = *data.revenue;
    return data;
}

void SimulatedAdMediationSdk::LoadInterstitial() {
    Call("LoadInterstitial()");
    if (!initialized_) {
        delivery_.Schedule(0, [this] { InterstitialLoadFailed.Raise("SDK not initialized"); });
        return;
    }
    if (interstitialLoading_) return;  // one load at a time; its answer comes
    interstitialLoading_ = true;
    // Drawn at the call, not at the answer, so a fillRate changed while the load is under way
    // affects only later loads.
    const bool fills = Fills();
    delivery_.Schedule(
        settings_.loadLatency,
        [this, fills] {
            interstitialLoading_ = false;
            if (fills) interstitialLoaded_ = true;
        },
        [this, fills] {
            if (fills)
                InterstitialReady.Raise();
            else
                InterstitialLoadFailed.Raise("No fill");
        });
}

void SimulatedAdMediationSdk::ShowInterstitial(const std::string& placement) {
    Call("ShowInterstitial(" + placement + ")");
    if (!initialized_ || !interstitialLoaded_ || Capped(placement) || settings_.interstitialShowFails) {
        // The order sets which reason wins. Before initialization nothing is loaded either, so
        // that case reads "No ads to show". A refused show keeps a loaded ad and does not count
        // towards the cap.
        const std::string why = !interstitialLoaded_ ? "No ads to show"
                                : Capped(placement)  ? "Placement capped"
                                                     : "Show failed";
        delivery_.Schedule(0, [this, why] { InterstitialShowFailed.Raise(why); });
        return;
    }
    interstitialLoaded_ = false;
    Shown(placement);
    auto impression = Impression("interstitial", placement);
    // The order of these lines is the order of the events, since equal deadlines are released by
    // sequence number. With an adDuration of 1, clicks follow at 0.5 seconds and the close at 1.
    delivery_.Schedule(0, [this] { InterstitialOpened.Raise(); });
    delivery_.Schedule(0, [this, impression] { ImpressionDataReady.Raise(impression); });
    delivery_.Schedule(0, [this] { InterstitialShowSucceeded.Raise(); });
    for (int i = 0; i < settings_.interstitialClicks; ++i)
        delivery_.Schedule(settings_.adDuration / 2, [this] { InterstitialClicked.Raise(); });
    delivery_.Schedule(settings_.adDuration, [this] { InterstitialClosed.Raise(); });
    if (settings_.duplicateClose) delivery_.Schedule(settings_.adDuration, [this] { InterstitialClosed.Raise(); });
}

void SimulatedAdMediationSdk::ReloadRewarded() {
    if (rewardedLoading_ || rewardedAvailable_) return;
    rewardedLoading_ = true;
    const bool fills = Fills();
    delivery_.Schedule(
        settings_.loadLatency,
        [this, fills] {
            rewardedLoading_ = false;
            rewardedAvailable_ = fills;
        },
        [this, fills] { RewardedAvailabilityChanged.Raise(fills); });
}

void SimulatedAdMediationSdk::ShowRewardedVideo(const std::string& placement) {
    Call("ShowRewardedVideo(" + placement + ")");
    if (!initialized_ || !rewardedAvailable_ || Capped(placement) || settings_.rewardedShowFails) {
        const std::string why = !rewardedAvailable_ ? "No ads to show"
                                : Capped(placement) ? "Placement capped"
                                                    : "Show failed";
        delivery_.Schedule(0, [this, why] { RewardedShowFailed.Raise(why); });
        return;
    }
    rewardedAvailable_ = false;
    Shown(placement);
    auto impression = Impression("rewarded_video", placement);
    const double duration = settings_.adDuration;
    delivery_.Schedule(0, [this] { RewardedAvailabilityChanged.Raise(false); });
    delivery_.Schedule(0, [this] { RewardedOpened.Raise(); });
    delivery_.Schedule(0, [this, impression] { ImpressionDataReady.Raise(impression); });
    delivery_.Schedule(0, [this] { RewardedStarted.Raise(); });
    const bool skipped = settings_.skipRate >= 1 ||
                         (settings_.skipRate > 0 && std::bernoulli_distribution(settings_.skipRate)(skipRandom_));
    if (skipped) {
        // Halfway to the reward or to the natural end, whichever is sooner. A rewardDelay of 0.5
        // with a duration of 1 closes at 0.25; a rewardDelay of 3 closes at 0.5.
        const double closeAt = std::min(settings_.rewardDelay, duration) / 2;
        delivery_.Schedule(
            closeAt, [this] { ReloadRewarded(); }, [this] { RewardedClosed.Raise(); });
        if (settings_.duplicateClose) delivery_.Schedule(closeAt, [this] { RewardedClosed.Raise(); });
        return;
    }
    // A reward due exactly at the end is scheduled ahead of the ended and closed events, so it
    // still comes first. A rewardDelay of 1.5 with a duration of 1 rewards half a second after the
    // close.
    const bool rewardFirst = settings_.rewardDelay <= duration;
    if (settings_.rewardGranted && rewardFirst)
        delivery_.Schedule(settings_.rewardDelay, [this, placement] { Rewarded.Raise(placement); });
    delivery_.Schedule(duration, [this] { RewardedEnded.Raise(); });
    delivery_.Schedule(
        duration, [this] { ReloadRewarded(); }, [this] { RewardedClosed.Raise(); });
    if (settings_.duplicateClose) delivery_.Schedule(duration, [this] { RewardedClosed.Raise(); });
    if (settings_.rewardGranted && !rewardFirst)
        delivery_.Schedule(settings_.rewardDelay, [this, placement] { Rewarded.Raise(placement); });
}

void SimulatedAdMediationSdk::LoadBanner() {
    Call("LoadBanner()");
    if (!initialized_) {
        delivery_.Schedule(0, [this] { BannerLoadFailed.Raise("SDK not initialized"); });
        return;
    }
    StartBannerLoad(false);
}

// Each load takes a new generation, which disowns earlier loads and refresh timers still pending.
// Two quick LoadBanner calls take generations 1 and 2; the first answer finds 2, changes nothing
// and raises nothing, and the second reports as usual.
void SimulatedAdMediationSdk::StartBannerLoad(bool refresh) {
    const int generation = ++bannerGeneration_;
    const bool fills = settings_.bannerFills && Fills();
    if (refresh) ++bannerRefreshes_;
    // What the answer raises is settled on the main thread (apply); the
    // delivery thread only raises it.
    struct Answer {
        bool current = false;
        std::optional<ImpressionData> impression;
    };
    // Carries the decision from apply to the callback. The callback may run on another thread,
    // where the banner members could have changed or be changing, so it reads only this and its
    // captured values.
    auto answer = std::make_shared<Answer>();
    delivery_.Schedule(
        settings_.loadLatency,
        [this, fills, refresh, generation, answer] {
            if (generation != bannerGeneration_) return;  // destroyed or loaded again meanwhile
            answer->current = true;
            bannerLoaded_ = fills;
            // A loaded banner shows until hidden; a refresh keeps a hidden one hidden.
            bannerDisplayed_ = fills && (!refresh || bannerDisplayed_);
            if (fills && settings_.bannerImpressions) answer->impression = Impression("banner", "DefaultBanner");
            // Only a fill arms the timer, so a refresh that does not fill ends the cycle until
            // LoadBanner is called again.
            if (fills) ArmBannerRefresh(generation);
        },
        [this, fills, answer] {
            if (!answer->current) return;
            if (answer->impression) ImpressionDataReady.Raise(*answer->impression);
            if (fills)
                BannerLoaded.Raise();
            else
                BannerLoadFailed.Raise("No fill");
        });
}

// The network's refresh timer of a loaded banner: a displayed banner is
// replaced by a fresh load when it runs out; a hidden one waits another period.
void SimulatedAdMediationSdk::ArmBannerRefresh(int generation) {
    if (settings_.bannerRefreshSeconds <= 0) return;
    delivery_.Schedule(
        settings_.bannerRefreshSeconds,
        [this, generation] {
            if (generation != bannerGeneration_ || !bannerLoaded_) return;
            // A refresh takes a new generation and arms its own timer once it fills. With a period
            // of 30 seconds and a loadLatency of 0.5, fresh banners come about every 30.5 seconds.
            if (bannerDisplayed_)
                StartBannerLoad(true);
            else
                ArmBannerRefresh(generation);
        },
        [] {});
}

void SimulatedAdMediationSdk::DisplayBanner() {
    Call("DisplayBanner()");
    bannerDisplayed_ = bannerLoaded_;
}
void SimulatedAdMediationSdk::HideBanner() {
    Call("HideBanner()");
    // The banner stays loaded and its timer runs on, so DisplayBanner can bring it back without a
    // load. A LoadBanner still in flight displays its banner anyway when it fills.
    bannerDisplayed_ = false;
}
void SimulatedAdMediationSdk::DestroyBanner() {
    Call("DestroyBanner()");
    // Makes loads in flight and pending timers stale, so they raise neither BannerLoaded nor
    // BannerLoadFailed.
    ++bannerGeneration_;
    bannerDisplayed_ = bannerLoaded_ = false;
}

void SimulatedAdMediationSdk::ClickBanner() {
    if (!bannerLoaded_) return;
    delivery_.Schedule(0, [this] { BannerClicked.Raise(); });
}

}  // namespace velmora::platform::vendor
