#pragma once
// House banners, interstitials and rewarded ads shown by the publisher's
// Android web-view plug-in from two local files: the host page and the
// content creative. The plug-in reports events under the ad's identifier;
// the unit's controller routes them back (ad_unit_controllers.h).
//
// Main thread only: plug-in events are posted to the main thread before
// they reach an ad.
#include <functional>
#include <memory>
#include <string>

#include <velmora/crosspromo/ad.h>
#include <velmora/crosspromo/ad_unit.h>
#include <velmora/platform/android/java_proxy.h>

namespace velmora::crosspromo {

inline constexpr const char* kWebViewBannerClass = "com.quillon.crosspromotion.WebViewBanner";
inline constexpr const char* kWebViewInterstitialClass = "com.quillon.crosspromotion.WebViewInterstitial";
inline constexpr const char* kWebViewRewardedClass = "com.quillon.crosspromotion.WebViewRewarded";
inline constexpr const char* kWebViewListenerInterface = "com.quillon.crosspromotion.WebViewAdEventListener";

// The plug-in's listener: forwards OnAdEventReceived(adId, eventId, data).
class AndroidCallbackHandler final : public platform::android::JavaProxy {
public:
    using Callback = std::function<void(const std::string& adId, const std::string& eventId, const std::string& data)>;
    explicit AndroidCallbackHandler(Callback callback);
};

// {"$asset_path_0$": path}, written by the object mapper.
std::string DisplayContent(const std::string& localContentAssetUrl);
// "true"/"false" in any case with surrounding white space; anything else is false.
bool ParseEventFlag(const std::string& data);

class WebViewAd : public IAd, public std::enable_shared_from_this<WebViewAd> {
public:
    WebViewAd(AdUnit unit, std::string identifier, std::string localHostAssetUrl, std::string localContentAssetUrl,
              DisplayedAdInfo adInfo);

    Event<>& Shown() override { return shown_; }
    Event<>& Hidden() override { return hidden_; }
    Event<>& ShowFailed() override { return showFailed_; }
    Event<>& Clicked() override { return clicked_; }
    // Resolves the click through the service, then raises Clicked; the ad
    // stays alive until then.
    void Click() override;
    void Impress() override;

    const std::string& Identifier() const { return identifier_; }
    bool IsDestroyed() const { return isDestroyed_; }
    void MarkDestroyed() { isDestroyed_ = true; }
    bool ImpressionTracked() const { return impressionTracked_; }
    const DisplayedAdInfo& Info() const { return currentlyDisplayedAdInfo_; }
    const std::string& LocalHostAssetUrl() const { return localHostAssetUrl_; }
    const std::string& LocalContentAssetUrl() const { return localContentAssetUrl_; }

    // The plug-in's "shown" event: impression and Shown, or ShowFailed.
    void OnAdExecuted(bool success);

protected:
    // Raises the disposed error (by the error policy) for a destroyed ad.
    bool CanBeUsed() const;
    void LogShow(const char* what) const;
    static std::shared_ptr<AndroidCallbackHandler> Listener(AdUnit unit);
    // Raises ShowFailed once (on the main thread) and leaves the controller.
    void FailShow();
    // The unit's controller stops routing plug-in events to this ad.
    void ForgetInController() const;

    AdUnit unit_;
    bool isDestroyed_ = false;
    std::string identifier_;
    std::string localHostAssetUrl_;
    std::string localContentAssetUrl_;
    bool impressionTracked_ = false;
    bool showFailedRaised_ = false;
    DisplayedAdInfo currentlyDisplayedAdInfo_;
    Event<> shown_, hidden_, showFailed_, clicked_;
};

class Banner final : public WebViewAd {
public:
    Banner(std::string identifier, std::string localHostAssetUrl, std::string localContentAssetUrl,
           DisplayedAdInfo adInfo)
        : WebViewAd(AdUnit::Banner, std::move(identifier), std::move(localHostAssetUrl),
                    std::move(localContentAssetUrl), std::move(adInfo)) {}
    void Show() override;
    void Hide() override;
    void Destroy() override;
    void OnBannerExecuted(bool success) { OnAdExecuted(success); }
};

class Interstitial final : public WebViewAd {
public:
    Interstitial(std::string identifier, std::string localHostAssetUrl, std::string localContentAssetUrl,
                 DisplayedAdInfo adInfo)
        : WebViewAd(AdUnit::Interstitial, std::move(identifier), std::move(localHostAssetUrl),
                    std::move(localContentAssetUrl), std::move(adInfo)) {}
    void Show() override;
    void Hide() override;
    void Destroy() override;
};

class Rewarded final : public WebViewAd {
public:
    Rewarded(std::string identifier, std::string localHostAssetUrl, std::string localContentAssetUrl,
             DisplayedAdInfo adInfo)
        : WebViewAd(AdUnit::Rewarded, std::move(identifier), std::move(localHostAssetUrl),
                    std::move(localContentAssetUrl), std::move(adInfo)) {}
    void Show() override;
    void Hide() override { HideWithResult(false); }
    void Destroy() override;
    void HideWithResult(bool grantReward);
    bool GrantReward() const { return grantReward_; }
    Event<bool>& HiddenWithResult() { return hiddenWithResult_; }

private:
    bool grantReward_ = false;
    Event<bool> hiddenWithResult_;
};

}  // namespace velmora::crosspromo
