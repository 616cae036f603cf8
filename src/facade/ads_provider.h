#pragma once
// The contract between the ad mechanisms and the ad-mediation adapter.
// Events are raised on the main thread; those carrying a text carry the
// placement (ClickOnBannerEvent: the network's name).
#include <string>

#include <velmora/support/event.h>

namespace velmora::facade {

enum class AdType { interstitial = 0, rewarded = 1, banner = 2 };

class IAdsProvider {
public:
    virtual ~IAdsProvider() = default;

    Event<> AdFailEvent;
    Event<> EndOfAdEvent;
    Event<> InterstitialCachedSuccessfulEvent;
    Event<> InterstitialCachedFailEvent;
    Event<const std::string&> InterstitialDisplayEvent;
    Event<> InterstitialClickedEvent;
    Event<> GetInterstitialRequestEvent;
    Event<> VideoCachedSuccessfulEvent;
    Event<> VideoCachedFailEvent;
    Event<const std::string&> VideoDisplayEvent;
    Event<> VideoSuccessEvent;
    Event<const std::string&> VideoFailEvent;
    Event<> VideoCanceledEvent;
    Event<> VideoClickEvent;
    Event<> GetVideoRequestEvent;
    Event<> BannerShowEvent;
    Event<> BannerHideEvent;
    Event<> BannerIsNotShownEvent;
    Event<const std::string&> ClickOnBannerEvent;

    virtual void Initialize(bool autoInterstitialCaching) = 0;
    // Stored for Initialize; an initialized provider applies it at once.
    virtual void SetConsent(bool hasConsent) = 0;
    virtual void StartCachingInterstitial() = 0;
    virtual bool IsInterstitialReady(const std::string& placement) = 0;
    virtual void ShowAdWithLocation(const std::string& placement) = 0;
    virtual bool IsVideoAvailable(const std::string& placement) = 0;
    virtual bool IsVideoShowed() = 0;
    virtual void ShowVideo(const std::string& placement) = 0;
    virtual void ShowBanner() = 0;
    virtual void HideBanner() = 0;
};

}  // namespace velmora::facade
