#pragma once
// A stand-in for the ad-mediation SDK: no network, no real ads, behaviour
// set by SimulatedAdMediationSettings. Every call is logged (Calls()), and a
// callback reports only what happened here: a show with nothing loaded
// fails, a capped placement fails, a load that does not fill fails.
//
// Callback order:
//   interstitial: load -> ready | load failed;
//                 show -> opened, impression, show succeeded, clicked x N, closed | show failed
//   rewarded:     show -> availability(false), opened, impression, started,
//                 rewarded (after rewardDelay, possibly after closed), ended, closed | show failed;
//                 a skipped video: opened, impression, started, closed (halfway to rewardDelay);
//                 a reload follows each show -> availability(fill)
//   banner:       load -> [impression], loaded | load failed; ClickBanner() -> clicked;
//                 while displayed, a refresh load every bannerRefreshSeconds
//   init:         completed after initDelay, or never
#include <cstdint>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <velmora/platform/vendor/ad_mediation_sdk.h>
#include <velmora/platform/vendor/simulated_delivery.h>

namespace velmora::platform::vendor {

struct SimulatedAdMediationSettings {
    bool initCompletes = true;
    double initDelay = 0.1;    // seconds of real time
    double fillRate = 1.0;     // chance that a load fills, 0..1
    double loadLatency = 0.5;  // seconds from load to its answer
    std::uint32_t seed = 1;    // for the fill draws
    bool interstitialShowFails = false;
    bool rewardedShowFails = false;
    bool rewardGranted = true;  // the rewarded callback comes at all
    // Chance that the player closes a rewarded video before its reward
    // (halfway to rewardDelay): no rewarded and no ended callback, drawn from `seed`.
    double skipRate = 0;
    double adDuration = 1.0;               // seconds from opened to closed
    double rewardDelay = 0.5;              // seconds from opened to rewarded (may exceed adDuration)
    bool duplicateClose = false;           // the closed callback comes twice
    int interstitialClicks = 0;            // clicked callbacks per interstitial show
    std::optional<double> revenue = 0.01;  // per impression; none: the network reports none
    // Revenue per thousand impressions (USD) by ad unit ("interstitial",
    // "rewarded_video", "banner"); a unit listed here earns eCPM / 1000 per
    // impression instead of `revenue`, scattered around it by a log-normal
    // factor of mean 1 and spread `ecpmSpread` (0: exactly), drawn from `seed`.
    std::map<std::string, double> ecpm;
    double ecpmSpread = 0;
    std::string adNetwork = "simnetwork";
    std::string instanceName = "Sim Instance";
    bool bannerFills = true;
    // A loaded banner is replaced by a fresh load each time this many seconds
    // pass while it is displayed, as networks refresh theirs (0: never), with
    // BannerLoaded or BannerLoadFailed again; a hidden one waits another period.
    double bannerRefreshSeconds = 0;
    // Each banner that fills reports an impression (ad unit "banner").
    bool bannerImpressions = false;
    // Shows allowed per placement before it is capped (0: capped at once);
    // placements not listed are never capped.
    std::map<std::string, int> placementShowLimit;
    std::string pluginVersion = "7.3.0-sim";
    // Impression ids are this and a count; a run that must not repeat the
    // ids of an earlier process on the same device adds its own part.
    std::string impressionIdPrefix = "sim-impression-";
    CallbackThread callbackThread = CallbackThread::Main;
};

class SimulatedAdMediationSdk final : public IAdMediationSdk {
public:
    explicit SimulatedAdMediationSdk(SimulatedAdMediationSettings settings = {});

    void Init(const std::string& appKey) override;
    void SetUserId(const std::string& userId) override;
    void ShouldTrackNetworkState(bool track) override;
    void EnableClientSideCallbacks(bool enable) override;
    void SetConsent(bool consent) override;
    void SetMetaData(const std::string& key, const std::string& value) override;
    void SetSegment(const MediationSegment& segment) override;
    std::string PluginVersion() const override { return settings_.pluginVersion; }
    void OnPause(bool paused) override;

    void LoadInterstitial() override;
    bool IsInterstitialReady() const override { return interstitialLoaded_; }
    bool IsInterstitialPlacementCapped(const std::string& placement) const override;
    void ShowInterstitial(const std::string& placement) override;

    bool IsRewardedVideoAvailable() const override { return rewardedAvailable_; }
    bool IsRewardedVideoPlacementCapped(const std::string& placement) const override;
    void ShowRewardedVideo(const std::string& placement) override;

    void LoadBanner() override;
    void DisplayBanner() override;
    void HideBanner() override;
    void DestroyBanner() override;

    // Test controls.
    SimulatedAdMediationSettings& Settings() { return settings_; }
    void SetCallbackThread(CallbackThread thread) { delivery_.SetThread(thread); }
    SimulatedDelivery& Delivery() { return delivery_; }
    // The player taps the banner (raises BannerClicked after the call).
    void ClickBanner();
    // Every call, in order: "Init(key)", "SetConsent(true)", "SetMetaData(do_not_sell=false)",
    // "SetSegment(name=value,...)", "SetUserId(id)", "LoadInterstitial()", "ShowInterstitial(p)", ...
    // The latest kRecentLogMost calls at most; CallsDropped() older ones
    // were dropped from the front.
    const std::vector<std::string>& Calls() const { return calls_; }
    std::size_t CallsDropped() const { return callsDropped_; }
    bool HasCall(const std::string& call) const;
    bool IsInitialized() const { return initialized_; }
    bool IsPaused() const { return paused_; }
    bool IsBannerDisplayed() const { return bannerDisplayed_; }
    bool IsBannerLoaded() const { return bannerLoaded_; }
    std::optional<bool> Consent() const { return consent_; }
    const std::map<std::string, std::string>& MetaData() const { return metaData_; }
    const MediationSegment& Segment() const { return segment_; }
    const std::string& UserId() const { return userId_; }
    int ImpressionCount() const { return impressions_; }
    int BannerRefreshCount() const { return bannerRefreshes_; }

private:
    void Call(std::string entry);
    bool Fills();
    bool Capped(const std::string& placement) const;
    void Shown(const std::string& placement);
    ImpressionData Impression(const std::string& adUnit, const std::string& placement);
    void ReloadRewarded();
    void StartBannerLoad(bool refresh);
    void ArmBannerRefresh(int generation);

    SimulatedAdMediationSettings settings_;
    std::mt19937 random_;
    std::mt19937 revenueRandom_;  // apart from the fill draws, which stay as they were
    std::mt19937 skipRandom_;
    std::vector<std::string> calls_;
    std::size_t callsDropped_ = 0;
    bool initStarted_ = false;
    bool initialized_ = false;
    bool paused_ = false;
    bool interstitialLoaded_ = false;
    bool interstitialLoading_ = false;
    bool rewardedAvailable_ = false;
    bool rewardedLoading_ = false;
    bool bannerLoaded_ = false;
    bool bannerDisplayed_ = false;
    int bannerGeneration_ = 0;  // a refresh of an older banner does nothing
    int bannerRefreshes_ = 0;
    std::optional<bool> consent_;
    std::map<std::string, std::string> metaData_;
    MediationSegment segment_;
    std::string userId_;
    std::map<std::string, int> shows_;
    int impressions_ = 0;
    SimulatedDelivery delivery_;  // last: pending callbacks go first
};

}  // namespace velmora::platform::vendor
