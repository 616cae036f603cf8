#pragma once
// Chooses the source of each interstitial: every N-th show a house ad from
// the cross-promotion service, the mediation provider otherwise, each
// standing in for the other when it has nothing to show. Re-raises either
// source's outcome. A failure is raised at the end of the frame of the show
// call, never inside it.
//
// The pacing gate (InterstitialPacing) decides whether an interstitial may
// be shown at all; the show-interstitial action applies it first.
//
// A component on the object "InterstitialMechanism"; main thread.
#include <memory>
#include <string>
#include <vector>

#include <velmora/crosspromo/ad.h>
#include <velmora/facade/ads_provider.h>
#include <velmora/facade/main_thread_entry.h>
#include <velmora/platform/engine/scene_object.h>
#include <velmora/support/event.h>

namespace velmora::facade {

class InterstitialMechanism : public platform::engine::Behaviour {
public:
    Event<> InterstitialCloseEvent;
    Event<const std::string&> InterstitialDisplayEvent;
    Event<> InterstitialClickEvent;
    Event<> InterstitialFailEvent;

    void Initialize();
    // Only the first provider is taken.
    void SetAdsProvider(IAdsProvider* provider);
    bool IsInterstitialReady(const std::string& placement);
    void ShowInterstitial(const std::string& placement);
    void StartCachingInterstitial();
    bool IsCpInterstitalReady();
    void DeinitializeCrossPromo();

    // The configuration step (remote first, then local values).
    void ApplyConfiguration();

    int NormalAdsCounter() const { return normalAdsCounter_; }
    int CpInterstitialInterval() const { return cpInterstitialInterval_; }
    bool FirstNonCPFired() const { return firstNonCPFired_; }
    bool HasCpInterstitial() const { return cpInterstitial_ != nullptr; }
    const std::string& LastPlacement() const { return lastPlacement_; }

    // The loaded house ad, or null.
    std::shared_ptr<crosspromo::IAd> CpAd() const { return cpInterstitial_; }

protected:
    void OnDestroyed() override;

private:
    bool LoadCpInterstitial();
    void DestroyCpInterstitial();
    void ShowHouse();
    void RaiseFailAtEndOfFrame();
    void OnCpShown();
    void OnCpHidden();
    void OnCpShowFailed();

    int normalAdsCounter_ = 0;
    int cpInterstitialInterval_ = 0;
    std::shared_ptr<crosspromo::IAd> cpInterstitial_;
    std::string lastPlacement_;
    bool showBannerAgain_ = false;
    bool firstNonCPFired_ = false;
    ProviderRef adsProvider_;

    std::vector<ScopedSubscription> providerSubscriptions_;
    std::vector<ScopedSubscription> cpSubscriptions_;
    ScopedSubscription cpClick_;
    std::vector<ScopedSubscription> pendingClicks_;  // of house ads let go of while a click resolves
    std::vector<ScopedSubscription> lifeSubscriptions_;
};

// The time-based pacing of interstitials, on the remote table itself (no
// local fallback): the review-mode switch, the on/off switch and the
// minimum interval since the last show request.
class InterstitialPacing {
public:
    static constexpr const char* kReviewModeLog = "Interstitial Ad not ready- review mode enabled";
    static constexpr const char* kDisabledLog = "Interstitial Ad not ready- disabled in remote config";
    static constexpr const char* kTooShortLog = "Interstitial Ad not ready yet- time since last watch too short";

    // True when an interstitial may not be shown now.
    static bool BlockedByRemoteConfig();
    // Real time (seconds since start-up) of the last interstitial show request.
    static float WatchedTime() { return watchedTime_; }
    // Marks an interstitial show request now.
    static void MarkWatched();
    // After a rewarded request: "RESET_INTERSTITIAL_INTERVAL" = "TRUE" marks now.
    static void RefreshWatchedTime();

private:
    friend void ResetInterstitialPacingForTests();
    static inline float watchedTime_ = 0;
};

// The remote table's value for `key` ("" when absent, not loaded or without
// the remote-config service).
std::string RemoteTableValue(const std::string& key);

}  // namespace velmora::facade
