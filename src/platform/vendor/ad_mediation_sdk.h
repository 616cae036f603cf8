#pragma once
// The ad-mediation SDK as the mediation adapter uses it, named by role. The
// shipped implementation is SimulatedAdMediationSdk; a device build plugs the
// vendor's SDK in behind the same interface.
//
// Callbacks are raised after the call that caused them (never inside it),
// on the main thread unless an implementation says otherwise; listeners
// must not assume the thread and post to the main thread when needed. The
// events allow unsubscribing on the main thread while the SDK raises on its
// own.
#include <map>
#include <optional>
#include <string>

#include "support/thread_safe_event.h"

namespace velmora::platform::vendor {

// One paid impression as the SDK reports it.
struct ImpressionData {
    std::map<std::string, std::string> allData;  // the raw record, field by field
    std::string adNetwork;
    std::string adUnit;        // "interstitial", "rewarded_video", "banner"
    std::string instanceName;
    std::string placement;
    std::optional<double> revenue;  // absent when the network reports none
};

struct MediationSegment {
    std::map<std::string, std::string> customFields;
};

class IAdMediationSdk {
public:
    virtual ~IAdMediationSdk() = default;

    virtual void Init(const std::string& appKey) = 0;
    virtual void SetUserId(const std::string& userId) = 0;
    virtual void ShouldTrackNetworkState(bool track) = 0;
    virtual void EnableClientSideCallbacks(bool enable) = 0;
    virtual void SetConsent(bool consent) = 0;
    virtual void SetMetaData(const std::string& key, const std::string& value) = 0;
    virtual void SetSegment(const MediationSegment& segment) = 0;
    virtual std::string PluginVersion() const = 0;
    virtual void OnApplicationPause(bool paused) = 0;

    virtual void LoadInterstitial() = 0;
    virtual bool IsInterstitialReady() const = 0;
    virtual bool IsInterstitialPlacementCapped(const std::string& placement) const = 0;
    virtual void ShowInterstitial(const std::string& placement) = 0;

    virtual bool IsRewardedVideoAvailable() const = 0;
    virtual bool IsRewardedVideoPlacementCapped(const std::string& placement) const = 0;
    virtual void ShowRewardedVideo(const std::string& placement) = 0;

    // Smart size, bottom of the screen.
    virtual void LoadBanner() = 0;
    virtual void DisplayBanner() = 0;
    virtual void HideBanner() = 0;
    virtual void DestroyBanner() = 0;

    // Callbacks.
    ThreadSafeEvent<> InitializationCompleted;
    ThreadSafeEvent<const ImpressionData&> ImpressionDataReady;
    ThreadSafeEvent<const MediationSegment&> SegmentReceived;

    ThreadSafeEvent<> InterstitialReady;
    ThreadSafeEvent<const std::string&> InterstitialLoadFailed;  // the error
    ThreadSafeEvent<> InterstitialOpened;
    ThreadSafeEvent<> InterstitialClosed;
    ThreadSafeEvent<> InterstitialShowSucceeded;
    ThreadSafeEvent<const std::string&> InterstitialShowFailed;
    ThreadSafeEvent<> InterstitialClicked;

    ThreadSafeEvent<> RewardedOpened;
    ThreadSafeEvent<> RewardedClosed;
    ThreadSafeEvent<const std::string&> Rewarded;  // the reward's name
    ThreadSafeEvent<bool> RewardedAvailabilityChanged;
    ThreadSafeEvent<> RewardedStarted;
    ThreadSafeEvent<> RewardedEnded;
    ThreadSafeEvent<const std::string&> RewardedShowFailed;

    ThreadSafeEvent<> BannerLoaded;
    ThreadSafeEvent<const std::string&> BannerLoadFailed;
    ThreadSafeEvent<> BannerClicked;
    ThreadSafeEvent<> BannerScreenPresented;
    ThreadSafeEvent<> BannerScreenDismissed;
    ThreadSafeEvent<> BannerLeftApplication;
};

}  // namespace velmora::platform::vendor
