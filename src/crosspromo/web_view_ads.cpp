/*
 * Shows banner, interstitial and rewarded ads through static methods of Android web-view plug-in
 * classes. Show passes the ad's identifier, host asset and content as JSON, together with a
 * listener. Plug-in events do not come back to the ad object directly: the listener forwards them
 * to the static handler of the unit's controller. Clicks and impressions go on to
 * CrossPromoService, while the outcome of showing and hiding is raised as events on the ad.
 * Several of these steps can release the ad's last owner, so they hold a shared pointer to it
 * meanwhile.
 */
#include <velmora/crosspromo/web_view_ads.h>

#include <algorithm>
#include <cctype>
#include <map>

#include <velmora/crosspromo/ad_unit_controllers.h>
#include <velmora/crosspromo/cross_promo_service.h>
#include <velmora/foundation/exceptions.h>
#include <velmora/foundation/thread_utility.h>
#include <velmora/registry/core.h>
#include <velmora/logging/log.h>
#include <velmora/platform/android/java_class.h>
#include <velmora/serialization/json_serializer.h>

namespace velmora::crosspromo {

using logging::Log;
namespace android = platform::android;

AndroidCallbackHandler::AndroidCallbackHandler(Callback callback) : JavaProxy(kWebViewListenerInterface) {
    On("OnAdEventReceived", [callback = std::move(callback)](const std::vector<android::JavaValue>& args) {
        // Missing arguments become empty strings, so a call with two arguments still reaches the
        // callback, with an empty third one.
        auto text = [&](std::size_t i) { return i < args.size() ? args[i].As<std::string>() : std::string(); };
        if (callback) callback(text(0), text(1), text(2));
        return android::JavaValue();
    });
}

// The key is a placeholder name, and its value is the local asset address that belongs in its
// place.
std::string DisplayContent(const std::string& localContentAssetUrl) {
    const std::map<std::string, std::string> content{{"$asset_path_0$", localContentAssetUrl}};
    return serialization::Json::SerializeToString(content);
}

// Only the word "true" counts, in any case and with surrounding blanks: " True " gives true, while
// "1", "yes" and an empty text give false.
bool ParseEventFlag(const std::string& data) {
    auto begin = std::find_if_not(data.begin(), data.end(), [](unsigned char c) { return std::isspace(c); });
    auto end = std::find_if_not(data.rbegin(), data.rend(), [](unsigned char c) { return std::isspace(c); }).base();
    // For text that is all blanks, begin stands at the end and end at the start; the comparison
    // avoids building a string from that reversed range.
    std::string word = begin < end ? std::string(begin, end) : std::string();
    std::transform(word.begin(), word.end(), word.begin(), [](unsigned char c) { return std::tolower(c); });
    return word == "true";
}

WebViewAd::WebViewAd(AdUnit unit, std::string identifier, std::string localHostAssetUrl,
                     std::string localContentAssetUrl, DisplayedAdInfo adInfo)
    : unit_(unit),
      identifier_(std::move(identifier)),
      localHostAssetUrl_(std::move(localHostAssetUrl)),
      localContentAssetUrl_(std::move(localContentAssetUrl)),
      currentlyDisplayedAdInfo_(std::move(adInfo)) {}

// Show tests the result too, so a destroyed ad goes no further there whether or not Throw comes
// back.
bool WebViewAd::CanBeUsed() const {
    if (!isDestroyed_) return true;
    foundation::Exceptions::Throw(InvalidOperationException(
        "This ad is disposed and should no longer be used. Request new ad through the service."));
    return false;
}

void WebViewAd::LogShow(const char* what) const {
    Log::Info(std::string("[CP] Show ") + what + " with id " + identifier_ + ".\nHost asset " + localHostAssetUrl_ +
              "\nContents:" + DisplayContent(localContentAssetUrl_));
}

// Captures the unit alone, not the ad, so a listener held by the plug-in does not keep an ad
// alive. The controller gets the ad's identifier with each event instead.
std::shared_ptr<AndroidCallbackHandler> WebViewAd::Listener(AdUnit unit) {
    return std::make_shared<AndroidCallbackHandler>(
        [unit](const std::string& adId, const std::string& eventId, const std::string& data) {
            switch (unit) {
                case AdUnit::Banner: BannerController::HandleAdEvent(adId, eventId, data); break;
                case AdUnit::Interstitial: InterstitialController::HandleAdEvent(adId, eventId, data); break;
                case AdUnit::Rewarded: RewardedController::HandleAdEvent(adId, eventId, data); break;
                default: break;
            }
        });
}

namespace {

// The listener as the plug-in's parameter type.
android::JavaValue ListenerArg(const std::shared_ptr<AndroidCallbackHandler>& listener) {
    return android::JavaArg::Object(kWebViewListenerInterface, android::JavaObject::FromProxy(listener));
}

// The ad stays alive until its click resolves: the owner may let go of it
// when it closes, and Clicked still reaches the owner's subscription.
Task<> ResolveClick(std::shared_ptr<WebViewAd> ad, AdUnit unit, DisplayedAdInfo info) {
    // Click does not await this task, so errors are logged here; no caller would see them.
    try {
        auto service = registry::Core::GetService<CrossPromoService>();
        // Thrown so that a missing service takes the same path as a failed click: one log entry
        // and no Clicked event.
        if (!service) throw InvalidOperationException("The cross-promotion service is not available.");
        co_await service->ExecuteClickAsync(unit, std::move(info));
    } catch (const std::exception& e) {
        Log::ErrorFormat("[CP] Exception during click.\n{0}", DescribeException(e));
        co_return;
    }
    if (ad) ad->Clicked().Raise();
}

}  // namespace

void WebViewAd::Click() {
    // Dropping the task object is intended. ResolveClick takes its parameters by value, so it
    // depends neither on this call nor on the ad's own copy of the info.
    [[maybe_unused]] auto click = ResolveClick(weak_from_this().lock(), unit_, currentlyDisplayedAdInfo_);
}

void WebViewAd::Impress() {
    if (impressionTracked_) return;
    // Set before the service is called, so a repeated or nested call cannot count the impression
    // twice. It stays set when no service is available, and the impression is then not sent later.
    impressionTracked_ = true;
    if (auto service = registry::Core::GetService<CrossPromoService>())
        service->ExecuteImpression(unit_, currentlyDisplayedAdInfo_);
}

void WebViewAd::OnAdExecuted(bool success) {
    if (success) {
        // The impression goes out before the Shown handlers run, so nothing they do to the ad can
        // prevent it.
        Impress();
        shown_.Raise();
    } else {
        FailShow();
    }
}

// Can be reached both from a failed plug-in call and from OnAdExecuted(false); the flag lets only
// the first of them raise the event.
void WebViewAd::FailShow() {
    if (showFailedRaised_) return;
    showFailedRaised_ = true;
    // Must be locked before ForgetInController, which may drop the last other owner. The posted
    // step then carries this pointer, keeping the ad alive until its handlers have run.
    std::shared_ptr<WebViewAd> self = weak_from_this().lock();
    // A failed ad is never shown again: its controller lets go of it.
    ForgetInController();
    if (!self) {
        showFailed_.Raise();
        return;
    }
    foundation::ThreadUtility::ExecuteOnMainThread([self] { self->showFailed_.Raise(); });
}

void WebViewAd::ForgetInController() const {
    // A copy, because Forget may release the ad that owns identifier_ while the identifier is
    // still in use.
    const std::string id = identifier_;
    switch (unit_) {
        case AdUnit::Banner: BannerController::Forget(id); break;
        case AdUnit::Interstitial: InterstitialController::Forget(id); break;
        case AdUnit::Rewarded: RewardedController::Forget(id); break;
        default: break;
    }
}

namespace {

// Plug-in calls: an error is logged and reported as false, never thrown.
template <typename Call>
bool CallPlugin(const char* what, const std::string& id, Call&& call) {
    try {
        call();
        return true;
    } catch (const std::exception& e) {
        Log::ErrorFormat("[CP] Could not {0} the ad {1}: {2}", what, id, DescribeException(e));
        return false;
    }
}

bool ShowFullScreen(const char* className, const char* method, const std::string& id, const std::string& host,
                    const std::string& content, const std::shared_ptr<AndroidCallbackHandler>& listener) {
    // Both plug-in calls share one guard, so a listener that cannot be set makes the whole show
    // count as failed.
    return CallPlugin("show", id, [&] {
        android::JavaClass plugin(className);
        plugin.CallStatic<void>(method, id, host, content);
        plugin.CallStatic<void>("SetAdEventListener", ListenerArg(listener));
    });
}

}  // namespace

void Banner::Show() {
    if (!CanBeUsed()) return;
    const std::string content = DisplayContent(localContentAssetUrl_);
    LogShow("banner");
    const bool called = CallPlugin("show", identifier_, [&] {
        android::JavaClass plugin(kWebViewBannerClass);
        plugin.CallStatic<void>("SetAdEventListener", ListenerArg(Listener(AdUnit::Banner)));
        plugin.CallStatic<void>("ShowBanner", identifier_, localHostAssetUrl_, content);
    });
    if (!called) FailShow();
}

void Banner::Hide() {
    Log::Info("[CP] Hide banner");
    CallPlugin("hide", identifier_, [] { android::JavaClass(kWebViewBannerClass).CallStatic<void>("HideBanner"); });
    // Raised even if the plug-in call failed. The banner is not marked destroyed here, so it can
    // be shown again.
    hidden_.Raise();
}

void Banner::Destroy() {
    // The plug-in's "unloaded" event takes the banner out of its controller.
    MarkDestroyed();
    // The banner is already marked at this point, so a failed unload does not make it usable
    // again.
    CallPlugin("unload", identifier_, [] { android::JavaClass(kWebViewBannerClass).CallStatic<void>("UnloadBanner"); });
}

void Interstitial::Show() {
    if (!CanBeUsed()) return;
    LogShow("interstitial");
    if (!ShowFullScreen(kWebViewInterstitialClass, "ShowInterstitial", identifier_, localHostAssetUrl_,
                        DisplayContent(localContentAssetUrl_), Listener(AdUnit::Interstitial)))
        FailShow();
}

// Makes no plug-in call; it tells subscribers that the ad is gone. The handlers run before the ad
// is marked destroyed.
void Interstitial::Hide() {
    const auto keepAlive = weak_from_this().lock();  // a handler may drop the last owner
    hidden_.Raise();
    MarkDestroyed();
}

void Interstitial::Destroy() {
    // Forgetting the ad may release its last owner, and this pointer delays the destructor until
    // the method ends.
    const auto keepAlive = weak_from_this().lock();
    MarkDestroyed();
    ForgetInController();
}

void Rewarded::Show() {
    if (!CanBeUsed()) return;
    LogShow("rewarded");
    if (!ShowFullScreen(kWebViewRewardedClass, "ShowRewarded", identifier_, localHostAssetUrl_,
                        DisplayContent(localContentAssetUrl_), Listener(AdUnit::Rewarded)))
        FailShow();
}

void Rewarded::Destroy() {
    const auto keepAlive = weak_from_this().lock();
    MarkDestroyed();
    ForgetInController();
}

// Here the ad is marked destroyed before any handler runs, unlike in Interstitial::Hide.
void Rewarded::HideWithResult(bool grantReward) {
    const auto keepAlive = weak_from_this().lock();  // a handler may drop the last owner
    MarkDestroyed();
    // Stored before the events, so a handler that reads the ad sees the final result. Subscribers
    // to the result are told before those of the plain hidden event.
    grantReward_ = grantReward;
    hiddenWithResult_.Raise(grantReward);
    hidden_.Raise();
}

}  // namespace velmora::crosspromo
