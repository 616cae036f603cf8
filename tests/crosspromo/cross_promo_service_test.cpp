/*
 * Runs the cross-promotion service as a whole: start-up, the choice of ads, click and impression
 * reports, and the events the web view plug-in sends back. A typical test starts the registry,
 * feeds a unit its waterfall entries, takes an ad from the service and then shows it or reports it
 * as shown. Each unit's controller holds the queues, and for ads handed out it finds the one an
 * event means by identifier. Answers and events arrive while frames are stepped, so checks follow
 * WaitFor or a few frames.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <thread>

#include "cross_promo_registry_fixture.h"
#include <velmora/crosspromo/embedded_square.h>
#include <velmora/crosspromo/web_view_ads.h>
#include <velmora/platform/http/http_client_factory.h>

namespace velmora::crosspromo {
namespace {

using platform::android_sim::SimulatedWebViewPlugin;
using testing::CrossPromoTest;

// The service object still exists, as Start insists on it. Without a source it stays uninitialized
// and answers requests with false or null, not with an exception.
TEST_F(CrossPromoTest, WithoutAWaterfallSourceNothingIsServed) {
    Start("");
    EXPECT_FALSE(service_->IsInitialized());
    EXPECT_TRUE(Logged("Could not initialize Cross-Promotion service. The waterfall source is not set!"));
    for (AdUnit unit : {AdUnit::EmbeddedSquare, AdUnit::Banner, AdUnit::Interstitial, AdUnit::Rewarded}) {
        EXPECT_FALSE(service_->IsAdAvailable(unit));
        EXPECT_EQ(service_->GetAd(unit), nullptr);
    }
}

// A name that resolves to no type is reported as not assignable, unlike a missing name, which is
// reported as not set.
TEST_F(CrossPromoTest, AnUnknownWaterfallSourceNameLeavesTheServiceUninitialized) {
    Start("\"waterfallsSource\": \"No.Such.Source\"");
    EXPECT_FALSE(service_->IsInitialized());
    EXPECT_TRUE(Logged("The waterfall source instance type is not assignable to IWaterfallsSource!"));
}

// Click targets are held in descending priority, which is the order they are tried in: the one at
// -1000 is the last resort, reached when the one at 80 declines.
TEST_F(CrossPromoTest, StartUpOrdersTargetsAndSizesTheBanner) {
    Start();
    ASSERT_TRUE(service_->IsInitialized());
    std::vector<int> clicks;
    for (const auto& t : service_->ClickTargets()) clicks.push_back(t->Priority());
    EXPECT_EQ(clicks, (std::vector<int>{80, -1000}));
    ASSERT_FALSE(service_->ImpressionTargets().empty());
    EXPECT_EQ(service_->ImpressionTargets().front()->Priority(), 0);
    const auto size = BannerController::GetSupportedBannerSize();
    EXPECT_EQ(size.x, 320.f);
    EXPECT_EQ(size.y, 50.f);
}

// The entry belongs to the placement "default", so asking for the placement "" finds nothing. Two
// takes without an impression promote the same app but are separate ads, each with its own random
// identifier.
TEST_F(CrossPromoTest, AvailabilityAndAds) {
    Start();
    EXPECT_FALSE(service_->IsAdAvailable(AdUnit::Interstitial));
    EXPECT_EQ(service_->GetAd(AdUnit::Interstitial), nullptr);
    Feed(AdUnit::Interstitial, {Entry("a")});
    EXPECT_TRUE(service_->IsAdAvailable(AdUnit::Interstitial));
    EXPECT_FALSE(service_->IsAdAvailable(AdUnit::Interstitial, ""));

    auto first = service_->GetAd<Interstitial>();
    auto second = service_->GetAd<Interstitial>();
    ASSERT_TRUE(first && second);
    // The form of a version 4 GUID in lower case: the third group starts with 4 and the fourth
    // with 8, 9, a or b.
    const std::regex guid("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    EXPECT_TRUE(std::regex_match(first->Identifier(), guid)) << first->Identifier();
    EXPECT_NE(first->Identifier(), second->Identifier());
    EXPECT_EQ(first->Info().promotedAppId, "a");
    EXPECT_EQ(service_->GetAd<Rewarded>(), nullptr);
    try {
        CrossPromoService::ConvertTypeToAdUnit<AdQueue>();
        ADD_FAILURE() << "no error";
    } catch (const ArgumentException& e) {
        EXPECT_STREQ(e.what(), "Unsupported ad type: velmora.crosspromo.AdQueue");
    }
    // A value outside the enumeration is an error, not a null controller.
    EXPECT_THROW(service_->GetAdUnitController(static_cast<AdUnit>(9)), ArgumentOutOfRangeException);
}

// Feed marks the creatives as downloaded, so the installed package is the one thing that keeps
// this ad back.
TEST_F(CrossPromoTest, AdsForInstalledAppsAreNeverReturned) {
    Start();
    runtime_->InstallPackage("installed.app");
    Feed(AdUnit::Rewarded, {Entry("installed.app")});
    EXPECT_FALSE(service_->IsAdAvailable(AdUnit::Rewarded));
    EXPECT_EQ(service_->GetAd(AdUnit::Rewarded), nullptr);
}

// An interstitial needs a host page as well as its video, while the embedded square makes do with
// the video.
TEST_F(CrossPromoTest, UnitsWithAHostPageAreNotOfferedWithoutOne) {
    Start();
    Feed(AdUnit::Interstitial, {Entry("nohost", false)});
    Feed(AdUnit::EmbeddedSquare, {Entry("square", false)});
    EXPECT_FALSE(service_->IsAdAvailable(AdUnit::Interstitial));
    EXPECT_TRUE(service_->IsAdAvailable(AdUnit::EmbeddedSquare));
}

// The queue moves on when the ad is reported as shown, without waiting for the tracking request:
// "b" is on offer before any frame is stepped. The status 500 leads to three attempts, each
// logged, and then to the final message.
TEST_F(CrossPromoTest, AnImpressionAdvancesTheQueueEvenWhenEveryTargetFails) {
    auto& server = Server();
    server.On("GET", "/imp", 500);
    Start();
    Feed(AdUnit::Interstitial, {Entry("a", true, server.Url("/imp")), Entry("b")});
    auto ad = service_->GetAd<Interstitial>();
    ASSERT_TRUE(ad);
    ad->OnAdExecuted(true);
    EXPECT_EQ(service_->GetAd<Interstitial>()->Info().promotedAppId, "b");
    ASSERT_TRUE(WaitFor([&] { return Logged("Could not find suitable target for impression!"); }));
    EXPECT_EQ(server.RequestCount("/imp"), 3u);
    EXPECT_EQ(CountLogged("Can't execute impression request on attempt"), 3u);
    ad->OnAdExecuted(true);  // a second "shown": no second report
    engine_.Frames(5);
    EXPECT_EQ(server.RequestCount("/imp"), 3u);
}

TEST_F(CrossPromoTest, ATrackingAddressThatTricklesIsCutByTheTrackingTimeOut) {
    namespace http = platform::http;
    // Limits are process-wide. A destructor puts them back even when a failing ASSERT leaves the
    // test early.
    struct RestoreLimits {
        ~RestoreLimits() { http::HttpClientFactory::ResetLimits(); }
    } restore;
    http::RequestLimits limits = http::HttpClientFactory::Limits(http::RequestKind::Tracking);
    limits.timeoutSeconds = 0.5;
    http::HttpClientFactory::SetLimits(http::RequestKind::Tracking, limits);
    auto& server = Server();
    // A byte every 100 ms for 8 s: enough for any low-speed limit.
    server.Get("/imp", [&server](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider("text/plain",
                                         [&server, sent = 0](std::size_t, httplib::DataSink& sink) mutable {
                                             // Calls 1 to 80 send one byte each and the next one
                                             // ends the answer, unless Hold returns false before
                                             // that.
                                             if (sent++ == 80 || !server.Hold(std::chrono::milliseconds(100))) {
                                                 sink.done();
                                                 return true;
                                             }
                                             return sink.write("t", 1);
                                         });
    });
    Start();
    Feed(AdUnit::Interstitial, {Entry("a", true, server.Url("/imp"))});
    auto ad = service_->GetAd<Interstitial>();
    ASSERT_TRUE(ad);
    ad->OnAdExecuted(true);
    // Three attempts cut after 0.5 s each take about 1.5 s, well inside the 6 s allowed. A single
    // uncut answer would need 8 s, so the message cannot come in time unless the total time-out
    // works.
    ASSERT_TRUE(WaitFor([&] { return Logged("Could not find suitable target for impression!"); }, 6));
    EXPECT_EQ(server.RequestCount("/imp"), 3u);
}

// One click: what the click address answers, what the ad offers besides it, and the one address
// that should be opened in the end. The placeholders exist because the loopback server's address
// is known only at run time.
struct ClickCase {
    const char* name;
    int status;               // of the click address
    const char* location;     // for 302
    const char* alternative;  // "" for none
    bool clickUrl;
    const char* opened;  // "" when nothing opens; "{click}" for the click address; "{server}" the server
};

class ClickTargets : public CrossPromoTest, public ::testing::WithParamInterface<ClickCase> {};

// Sets up the click address, runs the click to its end and compares the opened addresses. The task
// is polled through WaitFor because it needs frames to make progress.
TEST_P(ClickTargets, OpenTheRightAddress) {
    const auto& c = GetParam();
    auto& server = Server();
    if (c.status == 302)
        server.Redirect("/click", c.location);
    else
        server.On("GET", "/click", c.status);
    Start();
    DisplayedAdInfo info;
    if (c.clickUrl) info.clickTrackingUrl = server.Url("/click");
    info.alternativeClickUrl = c.alternative;
    auto click = service_->ExecuteClickAsync(AdUnit::Interstitial, info);
    ASSERT_TRUE(WaitFor([&] { return click.IsCompleted(); }));
    engine_.Frames(1);
    std::string expected = c.opened;
    if (expected == "{click}") expected = info.clickTrackingUrl;
    // "{server}" is 8 characters long, so substr(8) leaves the path: "{server}/landing?x=1"
    // becomes the base address followed by "/landing?x=1".
    if (expected.rfind("{server}", 0) == 0) expected = server.BaseUrl() + expected.substr(8);
    const auto& opened = engine_->OpenedUrls();
    if (expected.empty()) {
        EXPECT_TRUE(opened.empty());
        EXPECT_TRUE(Logged("Could not find suitable target for invoking click!"));
    } else {
        ASSERT_EQ(opened.size(), 1u);
        EXPECT_EQ(opened[0], expected);
    }
    if (*c.alternative && c.clickUrl) {
        // The click is tracked only when the alternative address is opened.
        EXPECT_EQ(server.RequestCount("/click"), expected.empty() ? 0u : 1u);
    }
}

// A redirect to the store page is rewritten to the market scheme with its whole query, "&hl=en"
// included, and other web redirects are opened as they are. An alternative address takes
// precedence over the click address. If it is refused, as with the javascript scheme, nothing is
// opened or tracked, and there is no falling back to the click address.
INSTANTIATE_TEST_SUITE_P(
    Cases, ClickTargets,
    ::testing::Values(
        ClickCase{"StoreRedirect", 302, "https://play.google.com/store/apps/details?id=com.x&hl=en", "", true,
                  "market://details?id=com.x&hl=en"},
        ClickCase{"OtherRedirect", 302, "https://example.test/page?a=1", "", true, "https://example.test/page?a=1"},
        ClickCase{"RelativeRedirect", 302, "/landing?x=1", "", true, "{server}/landing?x=1"},
        ClickCase{"Answered", 200, "", "", true, "{click}"},
        ClickCase{"Alternative", 200, "", "https://example.test/landing", true, "https://example.test/landing"},
        ClickCase{"RefusedAlternative", 200, "", "javascript:alert(1)", true, ""},
        ClickCase{"Neither", 200, "", "", false, ""},
        // Refused by the redirect target; the default target opens the click address.
        ClickCase{"RefusedScheme", 302, "intent://details#Intent;end", "", true, "{click}"}),
    [](const auto& info) { return std::string(info.param.name); });

// A location is resolved against the address that sent it. "/c" replaces path and query but keeps
// host and port 81, "c?d" replaces the last path segment, and "//o/p" takes over just the scheme.
// A location with a scheme of its own stays unchanged.
TEST(TargetAddresses, StoreRewriteAndRelativeLocations) {
    EXPECT_EQ(StoreAddress("https://play.google.com/store/apps/details?id=a"), "market://details?id=a");
    EXPECT_EQ(StoreAddress("https://example.test/x?id=a"), "https://example.test/x?id=a");
    EXPECT_EQ(ResolveLocation("http://h:81/a/b?q", "/c"), "http://h:81/c");
    EXPECT_EQ(ResolveLocation("http://h/a/b", "c?d"), "http://h/a/c?d");
    EXPECT_EQ(ResolveLocation("https://h/a", "//o/p"), "https://o/p");
    EXPECT_EQ(ResolveLocation("https://h/a", "market://details?id=1"), "market://details?id=1");
}

// --- The plug-in's events.

class PluginEvents : public CrossPromoTest {
protected:
    // Start comes before Feed because the source receives its controller lookup during
    // initialization. Each of the three units gets a single ad, so repeated takes promote the same
    // one.
    void SetUp() override {
        CrossPromoTest::SetUp();
        Start();
        Feed(AdUnit::Interstitial, {Entry("i")});
        Feed(AdUnit::Rewarded, {Entry("r")});
        Feed(AdUnit::Banner, {Entry("b")});
    }
    // Sends an event the way the plug-in would, on request from a background thread. Waiting for
    // that thread first makes sure the event has been handed over before the two frames that
    // process it.
    void Emit(const char* cls, const std::string& id, const char* event, const char* data = "",
              bool background = false) {
        auto delivery = platform::android_sim::Delivery::Soon();
        if (background) delivery = delivery.OnBackgroundThread();
        ASSERT_TRUE(SimulatedWebViewPlugin::Emit(*runtime_, cls, id, event, data, delivery));
        runtime_->WaitForBackgroundThread();
        engine_.Frames(2);
    }
};

// The value " TRUE " is accepted in spite of its blanks and capitals. The second event raises
// Shown again, while the impression was already tracked by the first. Event names are matched
// exactly, so "OnAdHidden" is just logged. "hidden" destroys the ad: a later Show throws, and a
// repeated event finds no ad.
TEST_F(PluginEvents, InterstitialShownTwiceReportsOneImpressionAndHiddenEndsIt) {
    auto ad = service_->GetAd<Interstitial>();
    int shown = 0, hidden = 0;
    auto s1 = ad->Shown().Subscribe([&] { ++shown; });
    auto s2 = ad->Hidden().Subscribe([&] { ++hidden; });
    ad->Show();
    engine_.Frames(2);  // the plug-in checked the files and reported "shown"
    EXPECT_EQ(shown, 1);
    Emit("WebViewInterstitial", ad->Identifier(), "shown", " TRUE ", true);
    EXPECT_EQ(shown, 2);
    EXPECT_TRUE(ad->ImpressionTracked());
    Emit("WebViewInterstitial", ad->Identifier(), "OnAdHidden");
    EXPECT_TRUE(Logged("[CP] Unrecognized ad event OnAdHidden for interstitial with id " + ad->Identifier()));
    Emit("WebViewInterstitial", ad->Identifier(), "hidden");
    EXPECT_EQ(hidden, 1);
    EXPECT_TRUE(ad->IsDestroyed());
    EXPECT_THROW(ad->Show(), InvalidOperationException);
    Emit("WebViewInterstitial", ad->Identifier(), "hidden");
    EXPECT_TRUE(Logged("Received a 'hidden' event for interstitial which is no longer available."));
}

TEST_F(PluginEvents, AMissingCreativeFailsTheShow) {
    auto ad = service_->GetAd<Interstitial>();
    // Removed after the ad was taken, so the fault is found at the show, when the plug-in checks
    // the files.
    std::filesystem::remove(ad->LocalContentAssetUrl());
    int failed = 0;
    auto s = ad->ShowFailed().Subscribe([&] { ++failed; });
    ad->Show();
    engine_.Frames(2);
    EXPECT_EQ(failed, 1);
    EXPECT_FALSE(ad->ImpressionTracked());
}

// Listeners learn about the reward before they hear that the ad is gone. For this unit
// "OnAdHidden" is a known name, unlike for the interstitial: the second event is reported as
// coming too late, not as unrecognized.
TEST_F(PluginEvents, RewardedHiddenGrantsBeforeHidden) {
    auto ad = service_->GetAd<Rewarded>();
    std::vector<std::string> order;
    auto s1 = ad->HiddenWithResult().Subscribe([&](bool grant) { order.push_back(grant ? "reward" : "none"); });
    auto s2 = ad->Hidden().Subscribe([&] { order.push_back("hidden"); });
    ad->Show();
    engine_.Frames(2);
    Emit("WebViewRewarded", ad->Identifier(), "hidden", "True", true);
    EXPECT_EQ(order, (std::vector<std::string>{"reward", "hidden"}));
    Emit("WebViewRewarded", ad->Identifier(), "OnAdHidden", "true");
    EXPECT_TRUE(Logged("Received a 'hidden' event for rewarded which is no longer available."));
}

// The plug-in's "hidden" is merely logged for a banner, which stays alive and can be shown again.
// "override" destroys the banner but keeps it in the controller's map until "unloaded" removes it.
// An unrecognized event is logged with its data even when the banner is no longer in the map.
TEST_F(PluginEvents, BannerEvents) {
    auto banner = service_->GetAd<Banner>();
    auto controller = BannerController::Live();
    ASSERT_NE(controller, nullptr);
    int hidden = 0;
    auto s = banner->Hidden().Subscribe([&] { ++hidden; });
    banner->Show();
    engine_.Frames(2);
    Emit("WebViewBanner", banner->Identifier(), "hidden");
    EXPECT_TRUE(Logged("[CP] Banner hidden."));
    EXPECT_EQ(hidden, 0);
    EXPECT_FALSE(banner->IsDestroyed());
    Emit("WebViewBanner", "unknown-id", "shown", "true");  // ignored
    Emit("WebViewBanner", banner->Identifier(), "override");
    EXPECT_TRUE(Logged("[CP] You've shown another banner w/o properly destroying previous banner."));
    EXPECT_TRUE(banner->IsDestroyed());
    EXPECT_EQ(controller->Banners().count(banner->Identifier()), 1u);
    Emit("WebViewBanner", banner->Identifier(), "unloaded");
    EXPECT_EQ(controller->Banners().count(banner->Identifier()), 0u);
    Emit("WebViewBanner", banner->Identifier(), "bogus", "d");
    EXPECT_TRUE(Logged("[CP] Unrecognized ad event bogus for banner with id " + banner->Identifier() + " and data: d"));
}

// A plug-in call that throws is logged, never thrown; a failed show raises
// ShowFailed once, so whoever waits for the ad's outcome gets one.
TEST_F(PluginEvents, APluginThatThrowsIsLoggedNeverThrown) {
    using platform::android_sim::SimulatedAndroidRuntime;
    // One method is made to fail in each pass while the same five calls are made, so a failure
    // that spread to another ad would show in the counts.
    for (const char* method : {"ShowBanner", "HideBanner", "UnloadBanner", "ShowInterstitial", "ShowRewarded"}) {
        SCOPED_TRACE(method);
        const std::string m = method;
        const std::string cls = m == "ShowInterstitial" ? kWebViewInterstitialClass
                                : m == "ShowRewarded"   ? kWebViewRewardedClass
                                                        : kWebViewBannerClass;
        runtime_->Script(cls, method, SimulatedAndroidRuntime::Fail("java.lang.IllegalStateException", "no view"));
        auto banner = service_->GetAd<Banner>();
        auto interstitial = service_->GetAd<Interstitial>();
        auto rewarded = service_->GetAd<Rewarded>();
        int hidden = 0;
        std::map<std::string, int> failed;
        auto s = banner->Hidden().Subscribe([&] { ++hidden; });
        auto f1 = banner->ShowFailed().Subscribe([&] { ++failed["ShowBanner"]; });
        auto f2 = interstitial->ShowFailed().Subscribe([&] { ++failed["ShowInterstitial"]; });
        auto f3 = rewarded->ShowFailed().Subscribe([&] { ++failed["ShowRewarded"]; });
        EXPECT_NO_THROW(banner->Show());
        EXPECT_NO_THROW(banner->Hide());
        EXPECT_NO_THROW(banner->Destroy());
        EXPECT_NO_THROW(interstitial->Show());
        EXPECT_NO_THROW(rewarded->Show());
        engine_.Frames(2);
        // Hidden is raised once in each pass, including those where the plug-in throws on hiding
        // or unloading.
        EXPECT_EQ(hidden, 1);
        EXPECT_TRUE(Logged("no view"));
        std::map<std::string, int> expected;
        // A failed show is reported by the ad concerned. For "HideBanner" and "UnloadBanner" the
        // expected map stays empty, and comparing whole maps also catches a ShowFailed raised by
        // the wrong ad.
        if (m.rfind("Show", 0) == 0) expected[m] = 1;
        EXPECT_EQ(failed, expected);
        // Without this the method would go on failing in later passes.
        runtime_->ClearScript(cls, method);
    }
}

// 100 failed shows must not leave 100 ads behind.
TEST_F(PluginEvents, FailedAndDestroyedAdsLeaveTheirController) {
    // The unit has one entry, so the ads taken here share the creative that is removed, and their
    // shows fail. Four interstitials leave the controller by failing, the fifth and the rewarded
    // ad by Destroy without ever being shown.
    auto* interstitials = InterstitialController::Live();
    auto* rewardeds = RewardedController::Live();
    ASSERT_TRUE(interstitials && rewardeds);
    auto failing = service_->GetAd<Interstitial>();
    std::filesystem::remove(failing->LocalContentAssetUrl());  // the plug-in answers "shown false"
    int failed = 0;
    auto s = failing->ShowFailed().Subscribe([&] { ++failed; });
    for (int i = 0; i < 3; ++i) {
        auto ad = service_->GetAd<Interstitial>();
        ad->Show();
    }
    auto destroyedInterstitial = service_->GetAd<Interstitial>();
    auto destroyedRewarded = service_->GetAd<Rewarded>();
    failing->Show();
    engine_.Frames(2);
    EXPECT_EQ(failed, 1);
    destroyedInterstitial->Destroy();
    destroyedRewarded->Destroy();
    EXPECT_TRUE(interstitials->ActiveAds().empty());
    EXPECT_TRUE(rewardeds->ActiveAds().empty());
}

// An event the plug-in sends on the main thread is handled after those it
// sent earlier from another thread.
TEST_F(PluginEvents, EventsKeepTheirOrderAcrossThreads) {
    auto ad = service_->GetAd<Interstitial>();
    std::vector<std::string> order;
    auto s1 = ad->Shown().Subscribe([&] { order.push_back("shown"); });
    auto s2 = ad->Hidden().Subscribe([&] { order.push_back("hidden"); });
    // Joining the thread fixes the order of the two calls. If the main thread's event were handled
    // on the spot, "hidden" would overtake "shown", which waits for the next frame.
    std::thread([&] { InterstitialController::HandleAdEvent(ad->Identifier(), "shown", "true"); }).join();
    InterstitialController::HandleAdEvent(ad->Identifier(), "hidden", "");
    engine_.Frames(1);
    EXPECT_EQ(order, (std::vector<std::string>{"shown", "hidden"}));
}

// The plug-in can still send events for an ad after the service is gone. They are logged and
// dropped.
TEST_F(PluginEvents, EventsAfterTeardownFindNoController) {
    auto ad = service_->GetAd<Interstitial>();
    ad->Show();
    engine_.Frames(2);
    service_->Deinitialize();
    Emit("WebViewInterstitial", ad->Identifier(), "hidden", "", true);
    EXPECT_TRUE(Logged("[CP] Interstitial event received, but the controller is not set!"));
}

// The quotes in the path have to be escaped, or the text would no longer be valid JSON.
TEST(DisplayContent, IsOneMemberNamedAssetPath) {
    EXPECT_EQ(DisplayContent("/data/a \"b\".mp4"), "{\"$asset_path_0$\":\"/data/a \\\"b\\\".mp4\"}");
}

}  // namespace
}  // namespace velmora::crosspromo
