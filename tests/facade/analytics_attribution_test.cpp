// The analytics tracker (events, the connectivity probe, the tablet test),
// the attribution provider (conversion data, time-out, late data, the ad
// source, additional data) and the conversion-value reporters.
#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ads_fixture.h"
#include <velmora/facade/ad_impression_tracker.h>
#include <velmora/facade/analytics_tracker.h>
#include <velmora/facade/apps_flyer_provider.h>
#include <velmora/facade/conversion_reporter.h>
#include <velmora/facade/vendor_sdks.h>
#include <velmora/facade/vendor_sdks_testing.h>
#include "facade_fixture.h"
#include "loopback_server.h"
#include <velmora/platform/android_sim/simulated_android_runtime.h>
#include <velmora/platform/vendor/simulated_ad_mediation_sdk.h>
#include <velmora/platform/vendor/simulated_attribution_sdk.h>

namespace velmora::facade::testing {
namespace {

using Conversion = platform::vendor::SimulatedAttributionSettings::Conversion;

// The fallback text keeps a missing key apart from one sent with empty text. A value that is there
// must hold a std::string: std::any_cast throws for any other type, so a parameter sent as a
// number or a char pointer fails the test instead of being converted.
std::string Text(const remote::EventParameters& parameters, const std::string& key) {
    auto it = parameters.find(key);
    if (it == parameters.end()) return "<absent>";
    return std::any_cast<std::string>(it->second);
}

// ---- analytics tracker ---------------------------------------------------

class TrackerEventsTest : public FacadeTest {
protected:
    // The core is not started here but in Tracker(), so a test can still script the Java side, the
    // screen or the probe address before the tracker exists.
    void SetUp() override {
        FacadeTest::SetUp();
        platform::android::AndroidRuntime::SetCurrent(&runtime_);
    }
    void TearDown() override {
        // The tracker goes first, while its HTTP client and the Android runtime are still in
        // place. The two calls after it clear static pointers that would otherwise outlive this
        // fixture; runtime_ is a member and dies with it. A test may have destroyed the object
        // itself, hence the check.
        if (trackerObject_ && !trackerObject_->IsDestroyed()) engine_->DestroyNow(trackerObject_);
        AnalyticsTracker::UseHttpClient(nullptr);
        platform::android::AndroidRuntime::SetCurrent(nullptr);
        FacadeTest::TearDown();
    }
    // Call this once in a test: a second call would overwrite trackerObject_, and TearDown
    // destroys only the object held there. The address and the screen are set before it, the
    // tracking calls come after it.
    AnalyticsTracker& Tracker(FacadeServices services = {}) {
        StartCore(services);
        MakeOrbis();
        trackerObject_ = engine_->CreateSceneObject("AnalyticsTracker");
        tracker_ = trackerObject_->AddComponent<AnalyticsTracker>();
        return *tracker_;
    }
    // Steps frames until the probe answered (loopback answers take real time).
    void AwaitProbe() {
        // This frame has to come before the loop. A probe starts at the end of the frame, so until
        // then PendingProbes() is still 0 and the loop would end before anything was sent.
        engine_.Frames(1);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // The limit is wall-clock time, not engine time, because the answer comes over a real
        // socket. The short sleep leaves the server time to answer between two frames.
        while (tracker_->PendingProbes() > 0 && std::chrono::steady_clock::now() < deadline) {
            engine_.Frames(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // One frame more after the count has dropped to zero, so that anything the answer left for
        // the next frame is done before the caller looks at events or console lines.
        engine_.Frames(1);
        // A fatal assertion in a helper returns from the helper only. The test body goes on after
        // a time-out, and its own checks then fail as well.
        ASSERT_EQ(tracker_->PendingProbes(), 0) << "no probe answer in time";
    }
    // Declared first: it outlives the probe's client and its kept-alive connections.
    velmora::testing::LoopbackServer server_;
    // The current-runtime pointer set in SetUp refers to this member, so TearDown has to clear it
    // before the fixture is destroyed.
    platform::android_sim::SimulatedAndroidRuntime runtime_;
    platform::engine::SceneObject* trackerObject_ = nullptr;
    AnalyticsTracker* tracker_ = nullptr;
};

// One row of the event table: the call to make and the full list of events it must cause, in the
// order of sending.
struct EventCase {
    const char* name;
    // A plain function pointer is enough because the lambdas in the table capture nothing. A
    // lambda with a capture would not convert to it.
    void (*call)(AnalyticsTracker&);
    // "name:ad_type:ad_location" per event; "-" where a parameter is absent.
    std::vector<std::string> expected;
};

class TrackerEvents : public TrackerEventsTest, public ::testing::WithParamInterface<EventCase> {};

// The whole list is compared, not just searched, so an extra event, a missing one or a changed
// order fails. Events sent while the tracker is being set up would count too.
TEST_P(TrackerEvents, SendWhatTheAdKindCalls) {
    const auto& c = GetParam();
    c.call(Tracker());
    std::vector<std::string> sent;
    for (const auto& e : Analytics()->events) {
        std::string type = Text(e.parameters, "ad_type"), location = Text(e.parameters, "ad_location");
        // The parts are joined in the table's notation. A rewarded display in the shop gives
        // "ad:rewarded:shop" and then "ad_video:-:shop", because ad_video carries the location but
        // no ad_type.
        sent.push_back(e.name + ":" + (type == "<absent>" ? "-" : type) + ":" +
                       (location == "<absent>" ? "-" : location));
        // The joined text shows two parameters only; this catches an event that carries a third
        // one beside them.
        EXPECT_LE(e.parameters.size(), 2u);
    }
    EXPECT_EQ(sent, c.expected);
}

// Interstitial and rewarded ads are tracked, and a rewarded display is the one row with two
// events. The three banner rows expect an empty list: display, fill and failure of a banner send
// nothing.
INSTANTIATE_TEST_SUITE_P(
    Table, TrackerEvents,
    ::testing::Values(
        EventCase{"InterstitialDisplay",
                  [](AnalyticsTracker& t) { t.TrackDisplay(AdType::interstitial, "level_end"); },
                  {"ad:interstitial:level_end"}},
        EventCase{"RewardedDisplaySendsAdThenAdVideo",
                  [](AnalyticsTracker& t) { t.TrackDisplay(AdType::rewarded, "shop"); },
                  {"ad:rewarded:shop", "ad_video:-:shop"}},
        EventCase{"RewardedFill", [](AnalyticsTracker& t) { t.TrackFill(AdType::rewarded); }, {"ad_fill:rewarded:-"}},
        EventCase{"BannerDisplay", [](AnalyticsTracker& t) { t.TrackDisplay(AdType::banner, ""); }, {}},
        EventCase{"BannerFill", [](AnalyticsTracker& t) { t.TrackFill(AdType::banner); }, {}},
        EventCase{"BannerFailure", [](AnalyticsTracker& t) { t.TrackAdFail(AdType::banner, "x"); }, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// Calls each kind of tracking once with the analytics service left out. The missing service must
// cost nothing but the event: no crash, no console line, and the probe still goes out.
TEST_F(TrackerEventsTest, WithoutAnAnalyticsServiceNothingIsSent) {
    // The probe answers, so the failure goes all the way to where its event would be sent.
    server_.On("GET", "/probe", 200, "probe");
    AnalyticsTracker::SetProbeUrl(server_.Url("/probe"));
    FacadeServices services;
    services.analytics = false;
    auto& tracker = Tracker(services);
    // Makes sure the service is really absent; otherwise the quiet console below would prove
    // nothing.
    ASSERT_EQ(registry::Core::GetService<remote::IFirebaseService>(), nullptr);
    // Taken after start-up, so lines written while the core and the tracker came up are not
    // counted against the four calls.
    const auto linesBefore = engine_->GetConsole().Lines().size();
    tracker.TrackDisplay(AdType::rewarded, "shop");
    tracker.TrackFill(AdType::interstitial);
    tracker.TrackNoTablet();
    tracker.TrackAdFail(AdType::rewarded, "shop");
    AwaitProbe();
    // Of the four calls only TrackAdFail probes the connection, so one request is expected.
    EXPECT_EQ(server_.RequestCount("/probe"), 1u);
    // Every call ended quietly: nothing was sent, nothing was reported.
    const auto lines = engine_->GetConsole().Lines();
    for (std::size_t i = linesBefore; i < lines.size(); ++i) ADD_FAILURE() << lines[i].message;
}

// One answer of the probed server and whether the failure event may follow it.
struct ProbeCase {
    const char* name;
    int status;  // 0: nothing listens
    bool sent;
};

class FailureProbe : public TrackerEventsTest, public ::testing::WithParamInterface<ProbeCase> {};

// A failed ad is worth an event only when the device was online, so TrackAdFail asks the probe
// first. Success leads to one ad_fail event, anything else to one console line and no event; each
// row checks both sides.
TEST_P(FailureProbe, CountsAFailureOnlyWhileOnline) {
    const auto& c = GetParam();
    // With status 0 neither a route nor an address is set up. The probe then goes to the address
    // already in force, and the row expects it to fail.
    if (c.status) {
        server_.On("GET", "/probe", c.status, "probe");
        AnalyticsTracker::SetProbeUrl(server_.Url("/probe"));
    }
    auto& tracker = Tracker();
    tracker.TrackAdFail(AdType::rewarded, "shop");
    // Nothing inside the call: the probe starts at the end of the frame.
    EXPECT_EQ(tracker.PendingProbes(), 0);
    AwaitProbe();
    const auto names = Analytics()->Names();
    // Counts by name, so other events in the list do not disturb the check. The two checks below
    // do rely on ad_fail being the last event sent.
    EXPECT_EQ(std::count(names.begin(), names.end(), "ad_fail"), c.sent ? 1 : 0);
    if (c.sent) {
        // The ad kind and the location were given before the probe ran; they must still be the
        // same when the event goes out frames later.
        EXPECT_EQ(Text(Analytics()->events.back().parameters, "ad_type"), "rewarded");
        EXPECT_EQ(Text(Analytics()->events.back().parameters, "ad_location"), "shop");
    }
    EXPECT_EQ(engine_->GetConsole().Find("No internet connection").size(), c.sent ? 0u : 1u);
    // Shows that the request did reach the server. In the 503 and 404 rows the failure therefore
    // comes from the status and not from a broken connection.
    if (c.status) {
        EXPECT_TRUE(server_.WaitForRequests(1, std::chrono::milliseconds(100)));
    }
}

// An answer alone does not count as being online: 200 and 204 do, 404 and 503 do not, although the
// server was reached in all four rows.
INSTANTIATE_TEST_SUITE_P(Table, FailureProbe,
                         ::testing::Values(ProbeCase{"Ok", 200, true}, ProbeCase{"NoContent", 204, true},
                                           ProbeCase{"ServerError", 503, false}, ProbeCase{"NotFound", 404, false},
                                           ProbeCase{"NothingListens", 0, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// Each source is added while the weaker ones are still in place, so every step proves precedence:
// the local entry wins over the default, and the host's address then wins over the local entry.
// Only the resulting text is read; no tracker exists here, and nothing connects to ports 5 and 6.
TEST_F(TrackerEventsTest, TheProbeAddressComesFromTheHostThenTheLocalListThenTheDefault) {
    AnalyticsTracker::SetProbeUrl("");
    StartCore();
    EXPECT_EQ(AnalyticsTracker::ProbeUrl(), AnalyticsTracker::kDefaultProbeUrl);
    MakeOrbis(Entry(AnalyticsTracker::kProbeUrlKey, "http://127.0.0.1:5/probe"));
    EXPECT_EQ(AnalyticsTracker::ProbeUrl(), "http://127.0.0.1:5/probe");
    AnalyticsTracker::SetProbeUrl("http://127.0.0.1:6/probe");
    EXPECT_EQ(AnalyticsTracker::ProbeUrl(), "http://127.0.0.1:6/probe");
}

// Width and height are pixels; divided by dpi they give inches, from which the diagonal follows.
struct ScreenCase {
    const char* name;
    int width, height;
    float dpi;
    bool displayFails;
    bool tablet;
};

class TabletTest : public TrackerEventsTest, public ::testing::WithParamInterface<ScreenCase> {};

// Checks the size test and the event that depends on it. The event goes out for screens that are
// not tablets, and the second call must not send it again.
TEST_P(TabletTest, NoTabletIsSentOnceBelowSevenInches) {
    const auto& c = GetParam();
    // GetScreen() gives a reference, so this assignment changes the engine's own screen. It comes
    // before the tracker is made, so that the tracker never sees the default size.
    engine_->GetScreen() = {c.width, c.height, c.dpi};
    // The size test goes through Android's display. When that call throws, the device counts as no
    // tablet and no_tablet is still sent, although this row's screen measures ten inches.
    if (c.displayFails)
        runtime_.Script(
            "android.view.WindowManager", "getDefaultDisplay",
            platform::android_sim::SimulatedAndroidRuntime::Fail("java.lang.IllegalStateException", "no display"));
    auto& tracker = Tracker();
    EXPECT_EQ(AnalyticsTracker::IsTablet(), c.tablet);
    tracker.TrackNoTablet();
    tracker.TrackNoTablet();
    const auto names = Analytics()->Names();
    EXPECT_EQ(std::count(names.begin(), names.end(), "no_tablet"), c.tablet ? 0 : 1);
    for (const auto& e : Analytics()->events) EXPECT_TRUE(e.parameters.empty());
}

INSTANTIATE_TEST_SUITE_P(Table, TabletTest,
                         ::testing::Values(ScreenCase{"SixPointNineInches", 414, 552, 100, false, false},
                                           ScreenCase{"SevenInches", 420, 560, 100, false, true},
                                           ScreenCase{"TenInches", 1200, 1600, 200, false, true},
                                           ScreenCase{"DisplayMetricsFail", 1200, 1600, 200, true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- attribution provider ------------------------------------------------

class AttributionTest : public FacadeTest {
protected:
    // The installed SDKs are process-wide, so they are reset before the test as well as after it;
    // a test elsewhere may have left its own behind.
    void SetUp() override {
        FacadeTest::SetUp();
        ResetVendorSdksForTests();
    }
    void TearDown() override {
        // The provider is destroyed before the SDKs are reset, so it can still reach the SDK it
        // was started with while it goes.
        if (providerObject_ && !providerObject_->IsDestroyed()) engine_->DestroyNow(providerObject_);
        ResetVendorSdksForTests();
        FacadeTest::TearDown();
    }
    // Builds the provider around a simulated SDK that the test can steer. The SDK is installed
    // before anything starts, and the subscription is made before Initialize, so that no
    // conversion event can slip past the counter. Like Tracker(), it serves one provider per test.
    AppsFlyerProvider& Provider(Conversion conversion = Conversion::Silence, double delay = 0.5,
                                FacadeServices services = {}) {
        platform::vendor::SimulatedAttributionSettings settings;
        settings.conversion = conversion;
        settings.conversionDelay = delay;
        sdk_ = std::make_shared<platform::vendor::SimulatedAttributionSdk>(settings);
        // The test and the registry share one object: what a test raises on sdk_ is what the
        // provider hears, and sdk_ lists the calls the provider made.
        VendorSdks::Install(std::shared_ptr<platform::vendor::IAttributionSdk>(sdk_));
        StartCore(services);
        MakeOrbis();
        providerObject_ = engine_->CreateSceneObject("AppsFlyerProvider");
        provider_ = providerObject_->AddComponent<AppsFlyerProvider>();
        received_ = provider_->ReceivedConversionData.Subscribe([this] { ++raised_; });
        provider_->Initialize("com.marlowbyte.taptussle", "dev-key");
        return *provider_;
    }
    std::vector<std::pair<std::string, std::string>> Properties() { return Analytics()->userProperties; }
    std::string StoredSource() { return engine_->Prefs().GetString(AppsFlyerProvider::kAdSourceKey, "<none>"); }
    // Runs frames of 0.05 s, twenty to the second. Adding 0.5 rounds to the nearest count, so 9.9
    // s gives 198 frames even if the product falls just short of 198.
    void RealSeconds(double seconds) { engine_.Frames(static_cast<int>(seconds * 20 + 0.5), 0.05f); }

    std::shared_ptr<platform::vendor::SimulatedAttributionSdk> sdk_;
    platform::engine::SceneObject* providerObject_ = nullptr;
    AppsFlyerProvider* provider_ = nullptr;
    ScopedSubscription received_;
    // Counts how often the provider raised ReceivedConversionData, be it for data, a failure or a
    // time-out.
    int raised_ = 0;
};

// One conversion payload with everything it must leave behind: user properties in order, the
// stored source, a warning or none, and the size of the parsed data.
struct ConversionCase {
    const char* name;
    std::string json;
    std::vector<std::pair<std::string, std::string>> properties;
    std::string stored;  // "<none>": nothing stored
    bool warning;
    std::size_t entries;  // entries of the parsed data
};

class ConversionData : public AttributionTest, public ::testing::WithParamInterface<ConversionCase> {};

// The simulated SDK stays silent by itself, so the payload raised here is the only one. It is
// raised on the main thread and handled inside the call, which is why no frame is run before the
// checks.
TEST_P(ConversionData, SetsTheAdNetworkAndTheStoredSource) {
    const auto& c = GetParam();
    auto& provider = Provider();
    // The SDK's callback, as it arrives.
    sdk_->ConversionDataSuccess.Raise(c.json);
    EXPECT_EQ(Properties(), c.properties);
    EXPECT_EQ(StoredSource(), c.stored);
    EXPECT_EQ(engine_->GetConsole().Find("AppsFlyerProvider :: onConversionDataSuccess :: ").size(),
              c.warning ? 1u : 0u);
    EXPECT_EQ(provider.GetConversionData().size(), c.entries);
    // Holds for every row, also for text that cannot be parsed. The flag and the event say that
    // the wait for an answer is over, not that the answer was usable.
    EXPECT_TRUE(provider.HasConversionData());
    EXPECT_EQ(raised_, 1);
}

using Props = std::vector<std::pair<std::string, std::string>>;
// The status is compared exactly: "non-organic" in small letters ends as organic, even with a
// media source. Without a status the campaign is still set, but no network is set or stored. Null
// values are dropped, so {"af_status":null} leaves 0 entries. A numeric status gives a warning and
// stops before any property is set, the campaign included, yet the 3 parsed entries remain.
INSTANTIATE_TEST_SUITE_P(
    Table, ConversionData,
    ::testing::Values(
        ConversionCase{"Organic", R"({"af_status":"Organic","is_first_launch":true})", Props{{"ad_network", "organic"}},
                       "organic", false, 2},
        ConversionCase{"NonOrganicWithSourceAndCampaign",
                       R"({"af_status":"Non-organic","media_source":"sim_network","campaign":"spring"})",
                       Props{{"ad_network", "sim_network"}, {"campaign", "spring"}}, "sim_network", false, 3},
        ConversionCase{"NonOrganicWithoutSource", R"({"af_status":"Non-organic","campaign":"spring"})",
                       Props{{"ad_network", "organic"}, {"campaign", "spring"}}, "organic", false, 2},
        ConversionCase{"NonOrganicWithEmptySource", R"({"af_status":"Non-organic","media_source":""})",
                       Props{{"ad_network", "organic"}}, "organic", false, 2},
        ConversionCase{"StatusInOtherLetterCase", R"({"af_status":"non-organic","media_source":"sim_network"})",
                       Props{{"ad_network", "organic"}}, "organic", false, 2},
        ConversionCase{"NoStatus", R"({"media_source":"sim_network","campaign":"spring"})",
                       Props{{"campaign", "spring"}}, "<none>", false, 2},
        ConversionCase{"NullStatus", R"({"af_status":null})", Props{}, "<none>", false, 0},
        ConversionCase{"Malformed", R"({"af_status":"Non-organic","media_source":)", Props{}, "<none>", true, 0},
        ConversionCase{"NotAnObject", R"(["Non-organic"])", Props{}, "<none>", true, 0},
        ConversionCase{"NonTextStatus", R"({"af_status":3,"media_source":"sim_network","campaign":"spring"})", Props{},
                       "<none>", true, 3}),
    [](const auto& info) { return std::string(info.param.name); });

// Pins the order of the SDK calls: the user id is set before the SDK starts, and the additional
// data follows the ad revenue module.
TEST_F(AttributionTest, InitializeStartsTheSdkAndSendsTheAdditionalDataAfterEachStartUp) {
    Provider();
    // Only the attribution SDK was installed by the test. The mediation SDK is the one VendorSdks
    // hands out, and its version is read from it so that the expected text follows that SDK.
    auto mediation = std::dynamic_pointer_cast<platform::vendor::SimulatedAdMediationSdk>(VendorSdks::AdMediation());
    ASSERT_NE(mediation, nullptr);
    const std::string additional = "SetAdditionalData(ads=1.45.1.0,cp=4.0.3.1,4.0.3.1,med=" +
                                   mediation->PluginVersion() + ",orbis=1.45.1 IS)";
    // The full list is compared, so a sixth call or a swapped pair fails.
    EXPECT_EQ(sdk_->Calls(), (std::vector<std::string>{"InitSdk(dev-key,com.marlowbyte.taptussle,AppsFlyerProvider)",
                                                       "SetCustomerUserId(instance)", "StartSdk()",
                                                       "StartAdRevenueModule()", additional}));
    EXPECT_EQ(engine_->GetConsole().Find("START APPS FLYER INITIALIZE ").size(), 1u);
    EXPECT_EQ(engine_->GetConsole().Find("END APPS FLYER INITIALIZE ").size(), 1u);

    // Raised by hand to stand for a further start-up. The same text has to be sent again, which
    // makes two in all.
    registry::Core::InitializationSucceeded().Raise();
    EXPECT_EQ(sdk_->Calls().back(), additional);
    EXPECT_EQ(std::count(sdk_->Calls().begin(), sdk_->Calls().end(), additional), 2);

    provider_->AttributeAndOpenStore("com.other.game", "cp_campaign", {{"pid", "cp"}});
    provider_->SetUninstallToken("push-token");
    EXPECT_EQ(sdk_->Calls().back(), "SetUninstallToken(push-token)");
    // The SDK keeps its calls in order, so the store call is the one before last, behind the
    // token. Its recorded text holds the app and the campaign but not the extra parameters.
    EXPECT_EQ(sdk_->Calls()[sdk_->Calls().size() - 2], "AttributeAndOpenStore(com.other.game,cp_campaign)");
}

// These are static look-ups that need no provider and no started core. An unknown module gives an
// empty text, not an error.
TEST_F(AttributionTest, ModuleVersionsAreCutAtTheFirstSlash) {
    EXPECT_EQ(AppsFlyerProvider::ModuleVersion("veyra_cross_promotion"), "4.0.3.1");
    EXPECT_EQ(AppsFlyerProvider::ModuleVersion("Bundle Version"), "1.9.8");
    EXPECT_EQ(AppsFlyerProvider::ModuleVersion("not_a_module"), "");
}

// When the SDK never answers, the provider gives up after ten seconds so that whoever waits for it
// can go on. The time-out names the network "unknown" but stores nothing, and data that comes
// later still takes effect.
TEST_F(AttributionTest, SilenceTimesOutAfterTenRealSecondsAndLateDataRaisesTheEventAgain) {
    auto& provider = Provider(Conversion::Silence);
    engine_->SetTimeScale(0);  // real time counts, game time does not
    RealSeconds(9.9);
    EXPECT_FALSE(provider.HasConversionData());
    EXPECT_EQ(raised_, 0);
    // Four more frames bring the total to 10.1 s, just past the limit that 9.9 s had not reached.
    RealSeconds(0.2);
    EXPECT_TRUE(provider.HasConversionData());
    EXPECT_EQ(raised_, 1);
    EXPECT_EQ(Properties(), (Props{{"ad_network", "unknown"}}));
    EXPECT_EQ(StoredSource(), "<none>");
    // HasConversionData() is true here although the data is empty: after a time-out there are no
    // entries to read.
    EXPECT_TRUE(provider.GetConversionData().empty());

    sdk_->ConversionDataSuccess.Raise(R"({"af_status":"Non-organic","media_source":"late_network"})");
    EXPECT_EQ(raised_, 2);
    EXPECT_EQ(Properties().back(), (std::pair<std::string, std::string>{"ad_network", "late_network"}));
    EXPECT_EQ(StoredSource(), "late_network");
    // Well over another ten seconds: the time-out must not come back after the late data.
    RealSeconds(12);
    EXPECT_EQ(raised_, 2);
}

// The SDK answers after half a second, inside the first RealSeconds call. The second call goes
// past the ten-second mark, where a time-out that was still running would raise the event again.
TEST_F(AttributionTest, DataBeforeTheTimeOutRaisesOnceAndAFailureKeepsTheStoredSource) {
    auto& provider = Provider(Conversion::NonOrganic, 0.5);
    RealSeconds(1);
    EXPECT_EQ(raised_, 1);
    EXPECT_EQ(StoredSource(), "sim_network");
    EXPECT_EQ(provider.GetConversionData().at("campaign"), "sim_campaign");
    RealSeconds(10);
    EXPECT_EQ(raised_, 1);  // no time-out once data came

    // The failure changes the user property to "unknown" but leaves the stored source alone, so a
    // source learned earlier is not lost to a network error.
    provider.onConversionDataFail("network down");
    EXPECT_EQ(raised_, 2);
    EXPECT_EQ(Properties().back(), (std::pair<std::string, std::string>{"ad_network", "unknown"}));
    EXPECT_EQ(StoredSource(), "sim_network");
}

// SDK callbacks may come on any thread, while the engine's objects belong to the main one. The
// provider therefore only queues the call and handles it in the next frame.
TEST_F(AttributionTest, ACallbackFromAnotherThreadIsHandledOnTheMainThread) {
    auto& provider = Provider();
    // Joined at once, so the raise has fully returned before the next check. That the data is not
    // there yet shows it was queued and not handled on the other thread.
    std::thread([this] { sdk_->ConversionDataSuccess.Raise(R"({"af_status":"Organic"})"); }).join();
    EXPECT_FALSE(provider.HasConversionData());
    engine_.Frames(1);
    EXPECT_TRUE(provider.HasConversionData());
    EXPECT_EQ(StoredSource(), "organic");

    // Nothing reaches a provider that is gone.
    engine_->DestroyNow(providerObject_);
    // Cleared so that TearDown does not look at an object that is already destroyed.
    providerObject_ = nullptr;
    std::thread([this] { sdk_->ConversionDataFail.Raise("late"); }).join();
    engine_.Frames(1);
    // Still the one event from the organic answer: the failure raised after the provider's end
    // added none.
    EXPECT_EQ(raised_, 1);
}

// Storing the source must not depend on being able to set a user property; game code can read the
// stored value without analytics.
TEST_F(AttributionTest, WithoutAnalyticsTheSourceIsStillStored) {
    FacadeServices services;
    services.analytics = false;
    Provider(Conversion::Silence, 0.5, services);
    sdk_->ConversionDataSuccess.Raise(R"({"af_status":"Non-organic","media_source":"sim_network"})");
    EXPECT_EQ(StoredSource(), "sim_network");
    EXPECT_EQ(raised_, 1);
    EXPECT_EQ(sdk_->CustomerUserId(), "");
}

// ---- the facade with the provider ----------------------------------------

class AttributionFacadeTest : public FacadeAdsTest {
protected:
    void TearDown() override {
        // The subscribed lambdas hold references to locals of the test body, which are gone by
        // now. Dropping the subscriptions first keeps an event raised during teardown from writing
        // to them.
        subs_.clear();
        FacadeAdsTest::TearDown();
    }
    std::vector<ScopedSubscription> subs_;
};

// Follows the time-out through the whole facade: it releases the ads, and data arriving afterwards
// reaches the game without starting anything a second time.
TEST_F(AttributionFacadeTest, LateDataAfterTheTimeOutRaisesTheEventAgainWhileAdsStartOnce) {
    // The deep-link wait is set to one second, yet the ads are still held back at 9.5 s, so it is
    // the provider's ten-second limit that decides here.
    WriteLocalConfiguration(Entry("AppsFlyer_appId", "app") + Entry("AppsFlyer_devKey", "key") +
                            Entry("wait_for_deeplink", "TRUE") + Entry("deeplink_wait_time", "1"));
    StartRegistry();
    // Both consents are given before StartOrbis, so that consent is not what holds the ads back.
    Consent()->SetConsentStatus(ConsentType::Analytics, ConsentStatus::Granted);
    Consent()->SetConsentStatus(ConsentType::PrivacyPolicy, ConsentStatus::Granted);
    int starts = 0;
    std::vector<std::string> received;
    subs_.emplace_back(Orbis::InitializationStartEvent.Subscribe([&] { ++starts; }));
    subs_.emplace_back(Orbis::ReceivedConversionData.Subscribe(
        [&](const std::map<std::string, std::string>& data) { received.push_back(data.at("af_status")); }));
    Orbis::StartOrbis();
    engine_.Frames(static_cast<int>(9.5 * 20), 0.05f);
    EXPECT_EQ(Provider(), nullptr);  // waiting for the conversion data
    // Another 20 frames of 0.05 s make 10.5 s, past the limit.
    engine_.Frames(20, 0.05f);
    ASSERT_NE(Provider(), nullptr);  // the time-out released the ads
    EXPECT_TRUE(received.empty());   // a time-out carries no data

    auto sdk = VendorSdks::Attribution();
    sdk->ConversionDataSuccess.Raise(R"({"af_status":"Non-organic","media_source":"late"})");
    // The provider raises its event through the facade; two frames give the relay time to reach
    // the game's subscriber.
    engine_.Frames(2);
    EXPECT_EQ(received, (std::vector<std::string>{"Non-organic"}));
    EXPECT_EQ(starts, 1);
    // The late data must not run the start-up again: one start event, and one Initialize on the
    // ads provider.
    EXPECT_EQ(std::count(Provider()->calls.begin(), Provider()->calls.end(), "Initialize"), 1);
    EXPECT_EQ(engine_->Prefs().GetString(AppsFlyerProvider::kAdSourceKey), "late");
}

// Two ways lead to the same event: a failure reported by the ads provider and the game's own
// TrackNoRewardedVideo call. Both have to pass the probe first.
TEST_F(AttributionFacadeTest, ARewardedFailureIsReportedThroughTheProbe) {
    Server().On("GET", "/probe", 204);
    AnalyticsTracker::SetProbeUrl(Server().Url("/probe"));
    StartAds();
    Provider()->VideoFailEvent.Raise(std::string("shop"));
    // The first event is awaited before the second call is made. Otherwise two probes could be
    // under way at once, and the last event need not be the one for "menu".
    ASSERT_TRUE(WaitFor([this] {
        const auto names = Analytics()->Names();
        return std::find(names.begin(), names.end(), "ad_fail") != names.end();
    }));
    Orbis::TrackNoRewardedVideo("menu");
    ASSERT_TRUE(WaitFor([this] {
        const auto names = Analytics()->Names();
        return std::count(names.begin(), names.end(), "ad_fail") == 2;
    }));
    EXPECT_EQ(Text(Analytics()->events.back().parameters, "ad_location"), "menu");
}

struct ReporterCase {
    const char* name;
    std::string midCore;  // "" : no entry
    bool isMidCore;
};

class Reporters : public AttributionFacadeTest, public ::testing::WithParamInterface<ReporterCase> {};

// The local configuration chooses the reporter class at start-up. Whichever it is, the static
// instance and the facade must hand out the same object, and it stays disabled.
TEST_P(Reporters, TheChosenVariantIsTheInstanceAndReportsNothing) {
    const auto& c = GetParam();
    StartAds(c.midCore.empty() ? "" : Entry("HC_MidCore", c.midCore));
    auto* reporter = ConversionReporter::Instance();
    ASSERT_NE(reporter, nullptr);
    EXPECT_EQ(reporter, Orbis::Current()->GetConversionReporter());
    EXPECT_EQ(dynamic_cast<MidCoreConversionReporter*>(reporter) != nullptr, c.isMidCore);
    EXPECT_FALSE(reporter->Enabled());
    // New revenue is what would make a reporter report; with reporting off the count has to stay
    // at zero.
    AdImpressionTracker::LifetimeRevenueUpdated().Raise(0.42);
    EXPECT_EQ(reporter->Reports(), 0);
}

// Letter case does not matter for this entry: "TRUE" and "true" both choose the mid-core reporter,
// while a missing entry and "FALSE" choose the other one.
INSTANTIATE_TEST_SUITE_P(Table, Reporters,
                         ::testing::Values(ReporterCase{"Absent", "", false}, ReporterCase{"True", "TRUE", true},
                                           ReporterCase{"LowerCase", "true", true},
                                           ReporterCase{"False", "FALSE", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// The instance pointer is not a stack. When the second reporter dies the pointer becomes null,
// although the first is still alive, and does not fall back to it. The first check also needs
// every earlier test to have destroyed its reporters.
TEST(ConversionReporterTest, TheLastCreatedIsTheInstanceWhileItLives) {
    EXPECT_EQ(ConversionReporter::Instance(), nullptr);
    auto first = std::make_unique<ConversionReporter>();
    {
        MidCoreConversionReporter second;
        EXPECT_EQ(ConversionReporter::Instance(), &second);
    }
    EXPECT_EQ(ConversionReporter::Instance(), nullptr);
    // Destroying a reporter that is no longer the instance must work too, so it is done here on
    // purpose and not left to the end of the scope.
    first.reset();
}

}  // namespace
}  // namespace velmora::facade::testing
