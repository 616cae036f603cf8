#pragma once
// The publisher's web-view ad plug-in, simulated: "WebViewBanner",
// "WebViewInterstitial" and "WebViewRewarded" of com.quillon.crosspromotion.
//
// A show checks that the host page and the content file named by the
// display content ({"$asset_path_0$": path}) exist on disk and reports
// "shown" true, or false when one is missing. Then a simulated player acts
// (unless turned off): it clicks now and then, closes an interstitial after
// a few seconds ("hidden"), and finishes or skips a rewarded ad ("OnAdHidden"
// with the reward decision). A second banner shown before the first was
// unloaded reports "override" for the first. Events reach the listener set
// with SetAdEventListener, on the thread the settings ask for.
//
// Tests change the settings, or send any event themselves with Emit.
#include <cstdint>
#include <string>

#include <velmora/platform/android_sim/simulated_android_runtime.h>

namespace velmora::platform::android_sim {

inline constexpr const char* kSimulatedWebViewPackage = "com.quillon.crosspromotion.";

struct WebViewPlayerSettings {
    bool reportShown = true;         // a show reports "shown" by itself
    bool autoplay = true;            // the simulated player acts by itself
    double interstitialSeconds = 3;  // until "hidden"
    double rewardedSeconds = 5;      // until "OnAdHidden"
    double skipRate = 0.2;           // a rewarded ad closed early, without reward
    double clickRate = 0.1;          // one "click" during the ad
    std::uint32_t seed = 7;          // decisions are repeatable
    Delivery::Thread thread = Delivery::Thread::Main;
};

class SimulatedWebViewPlugin {
public:
    // Adds the three classes to the process-wide catalogue of simulated classes.
    static void Register();
    // Replaces the settings of the player (any thread; the next show uses them).
    static void SetPlayer(const WebViewPlayerSettings& settings);
    static WebViewPlayerSettings Player();
    // Sends an event to the listener of "WebViewBanner" (etc.) as the plug-in would.
    static bool Emit(SimulatedAndroidRuntime& runtime, const std::string& simpleClassName, const std::string& adId,
                     const std::string& eventId, const std::string& data, const Delivery& delivery = Delivery::Soon());
};

}  // namespace velmora::platform::android_sim
