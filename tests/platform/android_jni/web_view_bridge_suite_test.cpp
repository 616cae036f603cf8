// The house-ad web-view bridge on both runtimes (runtime_under_test.h): for
// the banner, the interstitial and the rewarded ad the same calls reach the
// plug-in, and an event it reports from a thread of its own reaches the ad on
// the main thread. Java stand-ins:
// java/standins/com/quillon/crosspromotion.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>

#include <velmora/crosspromo/ad_unit_controllers.h>
#include <velmora/crosspromo/web_view_ads.h>
#include "engine_harness.h"
#include <velmora/platform/android_sim/simulated_web_view_plugin.h>
#include "runtime_under_test.h"

namespace {

using namespace velmora;
using namespace velmora::crosspromo;
using platform::android::AndroidRuntime;
using platform::android::JavaClass;
using platform::android_sim::JavaCall;
using platform::android_sim::SimulatedWebViewPlugin;

// Every ad may be shown; nothing is downloaded.
struct NoDownloads : IAdUnitServices {
    bool CanShowAd(const AdFilterArgs&) override { return true; }
    // No manager is needed, because MakeController gives the ad its local files directly.
    std::shared_ptr<AssetsDownloadManager> DownloadManager() override { return nullptr; }
    int AdsDownloadedInAdvance(AdUnit) override { return 1; }
};

// Fixture for the three ad kinds. A test gets its ad from MakeController, shows it, compares the
// recorded plug-in calls, then plays the plug-in's part with Report and runs a frame so that the
// posted event reaches the ad.
template <class R>
struct WebViewBridge : ::testing::Test {
    static constexpr bool kJni = std::is_same_v<R, velmora::testing::JniUnderTest>;
    struct Plugin {
        Plugin() {
            // Done in a member's constructor because SetUp would be too late: by then the runtime
            // member already exists.
            SimulatedWebViewPlugin::Register();
            platform::android_sim::WebViewPlayerSettings quiet;
            quiet.reportShown = false;  // the Java stand-in reports only what the test asks
            quiet.autoplay = false;
            SimulatedWebViewPlugin::SetPlayer(quiet);
        }
    };

    velmora::testing::EngineHarness h;
    Plugin plugin;  // before the runtime, which installs the catalogue
    R rt;
    NoDownloads services;

    void SetUp() override { AndroidRuntime::SetCurrent(&rt.Runtime()); }
    // Runs before the fixture's members are destroyed, so the current runtime never points at a
    // destroyed object.
    void TearDown() override { AndroidRuntime::SetCurrent(nullptr); }

    // A controller holding one ad whose files are on the device.
    template <class Controller>
    std::unique_ptr<Controller> MakeController() {
        // The controller keeps a pointer into the fixture, which outlives it: the test body owns
        // the controller and ends first.
        auto controller = std::make_unique<Controller>(&services);
        controller->Initialize();
        WaterfallEntry entry;
        entry.internalId = "promoted.app";
        // The same placement name is used to find the queue below and to ask for the ad in the
        // tests.
        entry.targetPlacement = "default";
        entry.hostAssetUrl = "http://127.0.0.1:9/host.html";
        entry.contentAssetsUrl["video"] = "http://127.0.0.1:9/clip.mp4";
        controller->SetWaterfallsData({entry});
        auto ad = controller->Queue("default")->At(0);
        // Show hands these local paths to the plug-in, not the http addresses above. The single
        // content asset arrives as {"$asset_path_0$":"/data/Temp/clip_2.mp4"}.
        ad->SetLocalHostAssetUrl("/data/Temp/host_1.html");
        ad->SetLocalContentAssetUrl("/data/Temp/clip_2.mp4");
        return controller;
    }
    // The plug-in's class ("WebViewBanner", ...) reports an event from a thread of its own.
    void Report(const std::string& pluginClass, const std::string& id, const std::string& event,
                const std::string& data) {
        if constexpr (kJni) {
            // The tests run a frame straight after Report, so emit has to have delivered the event
            // by the time it returns.
            JavaClass("com.quillon.crosspromotion." + pluginClass).CallStatic<void>("emit", id, event, data);
        } else {
            SimulatedWebViewPlugin::Emit(rt.Simulated(), pluginClass, id, event, data,
                                         platform::android_sim::Delivery::Soon().OnBackgroundThread());
            // Emit only schedules the event; without this wait the next frame could run before the
            // event was posted.
            rt.Simulated().WaitForBackgroundThread();
        }
    }
};

TYPED_TEST_SUITE(WebViewBridge, velmora::testing::Runtimes, velmora::testing::RuntimeNames);

TYPED_TEST(WebViewBridge, InterstitialShowsAndHearsThePluginOnTheMainThread) {
    auto controller = this->template MakeController<InterstitialController>();
    auto ad = std::dynamic_pointer_cast<Interstitial>(controller->GetAdForPlacement("default"));
    ASSERT_TRUE(ad);
    int shown = 0, hidden = 0;
    // A default id belongs to no thread, so the comparison below fails if the handler never ran.
    std::thread::id shownOn;
    auto s1 = ad->Shown().Subscribe([&] {
        ++shown;
        shownOn = std::this_thread::get_id();
    });
    auto s2 = ad->Hidden().Subscribe([&] { ++hidden; });

    ad->Show();
    // The comparison covers order and the whole record, so any additional plug-in call fails it.
    // The listener is recorded by the Java interface it implements. The interstitial is shown
    // first and gets its listener second; the banner does it the other way round.
    const std::vector<JavaCall> expected = {
        {kWebViewInterstitialClass, "ShowInterstitial",
         ad->Identifier() + ", /data/Temp/host_1.html, {\"$asset_path_0$\":\"/data/Temp/clip_2.mp4\"}"},
        {kWebViewInterstitialClass, "SetAdEventListener", "proxy:com.quillon.crosspromotion.WebViewAdEventListener"}};
    EXPECT_EQ(this->rt.Record(), expected);

    this->Report("WebViewInterstitial", ad->Identifier(), "shown", "true");
    EXPECT_EQ(shown, 0);  // posted to the main thread, not run on the plug-in's
    // One frame is enough to run what the plug-in's thread posted.
    this->h.Frames(1);
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(shownOn, std::this_thread::get_id());
    this->Report("WebViewInterstitial", ad->Identifier(), "hidden", "");
    this->h.Frames(1);
    EXPECT_EQ(hidden, 1);
    // An interstitial is used once: the hidden event destroys it and takes it off the active ads,
    // with no Destroy call from the test.
    EXPECT_TRUE(ad->IsDestroyed());
    EXPECT_TRUE(controller->ActiveAds().empty());
    controller->Deinitialize();
}

TYPED_TEST(WebViewBridge, BannerShowsHidesAndUnloadsThroughThePlugin) {
    auto controller = this->template MakeController<BannerController>();
    auto ad = std::dynamic_pointer_cast<Banner>(controller->GetAdForPlacement("default"));
    ASSERT_TRUE(ad);
    int shown = 0;
    std::thread::id shownOn;
    auto s1 = ad->Shown().Subscribe([&] {
        ++shown;
        shownOn = std::this_thread::get_id();
    });

    ad->Show();
    // Reported before the record is compared, yet it adds no entry there: emit is not one of the
    // recorded calls.
    this->Report("WebViewBanner", ad->Identifier(), "shown", "true");
    EXPECT_EQ(shown, 0);  // posted to the main thread
    this->h.Frames(1);
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(shownOn, std::this_thread::get_id());
    ad->Hide();
    // Sends UnloadBanner but does not finish the removal, which waits for the plug-in's answer.
    ad->Destroy();
    const std::vector<JavaCall> expected = {
        {kWebViewBannerClass, "SetAdEventListener", "proxy:com.quillon.crosspromotion.WebViewAdEventListener"},
        {kWebViewBannerClass, "ShowBanner",
         ad->Identifier() + ", /data/Temp/host_1.html, {\"$asset_path_0$\":\"/data/Temp/clip_2.mp4\"}"},
        {kWebViewBannerClass, "HideBanner", ""},
        {kWebViewBannerClass, "UnloadBanner", ""}};
    EXPECT_EQ(this->rt.Record(), expected);

    // The banner is still registered after Destroy, so the "unloaded" event can find it by its
    // identifier. Only that event removes it, one frame later.
    ASSERT_EQ(controller->Banners().count(ad->Identifier()), 1u);
    this->Report("WebViewBanner", ad->Identifier(), "unloaded", "");
    this->h.Frames(1);
    EXPECT_EQ(controller->Banners().count(ad->Identifier()), 0u);
    controller->Deinitialize();
}

TYPED_TEST(WebViewBridge, RewardedShowsAndHearsTheRewardDecisionOnTheMainThread) {
    auto controller = this->template MakeController<RewardedController>();
    auto ad = std::dynamic_pointer_cast<Rewarded>(controller->GetAdForPlacement("default"));
    ASSERT_TRUE(ad);
    // Collects every result instead of the last one, so comparing with {true} also proves that the
    // event fired exactly once.
    std::vector<bool> results;
    std::thread::id hiddenOn;
    auto s1 = ad->HiddenWithResult().Subscribe([&](bool granted) {
        results.push_back(granted);
        hiddenOn = std::this_thread::get_id();
    });

    ad->Show();
    const std::vector<JavaCall> expected = {
        {kWebViewRewardedClass, "ShowRewarded",
         ad->Identifier() + ", /data/Temp/host_1.html, {\"$asset_path_0$\":\"/data/Temp/clip_2.mp4\"}"},
        {kWebViewRewardedClass, "SetAdEventListener", "proxy:com.quillon.crosspromotion.WebViewAdEventListener"}};
    EXPECT_EQ(this->rt.Record(), expected);

    // The data text carries the reward decision: "true" reaches the subscriber as granted = true.
    this->Report("WebViewRewarded", ad->Identifier(), "hidden", "true");
    EXPECT_TRUE(results.empty());  // posted to the main thread
    this->h.Frames(1);
    EXPECT_EQ(results, std::vector<bool>{true});
    EXPECT_EQ(hiddenOn, std::this_thread::get_id());
    // Like the interstitial, a rewarded ad is finished once hidden and leaves the active ads by
    // itself.
    EXPECT_TRUE(ad->IsDestroyed());
    EXPECT_TRUE(controller->ActiveAds().empty());
    controller->Deinitialize();
}

}  // namespace
