// The facade's Android bridges on both runtimes (runtime_under_test.h): the
// Wi-Fi settings intent, the device region from the country plug-in, the
// tablet test from the display metrics and the whitelist's social-app check
// on the package manager. Java stand-ins: android/view, android/util,
// android/content, com/quillon/sdk/utility under java/standins.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine_harness.h"
#include <velmora/facade/analytics_tracker.h>
#include <velmora/facade/orbis.h>
#include <velmora/facade/orbis_testing.h>
#include <velmora/platform/android_sim/simulated_ad_classes.h>
#include "runtime_under_test.h"

namespace {

using namespace velmora;
using platform::android::AndroidRuntime;
using platform::android::JavaClass;
using platform::android_sim::JavaCall;

template <class R>
struct FacadeBridges : ::testing::Test {
    // Chooses the branch at compile time. Because R is a template parameter, the discarded branch
    // is not instantiated, so rt.Simulated() has to exist only on the simulated runtime type.
    static constexpr bool kJni = std::is_same_v<R, velmora::testing::JniUnderTest>;
    // Wrapping the registration in a constructor gives it a place in the order of member
    // initialisation. SetUp would be too late for it, as rt is already built by then.
    struct Classes {
        Classes() { platform::android_sim::RegisterSimulatedAdClasses(); }
    };

    // Members are built in this order and destroyed in reverse, so the engine harness is there
    // before the runtime and outlives it.
    velmora::testing::EngineHarness h;
    Classes classes;  // before the runtime, which installs the catalogue
    R rt;

    void SetUp() override {
        // Comes before the component below, so that anything the facade asks of Java while
        // starting goes to this test's runtime.
        AndroidRuntime::SetCurrent(&rt.Runtime());
        // The static operations answer only while the facade lives.
        h->CreateSceneObject("Orbis")->template AddComponent<facade::Orbis>();
        h.Frames(1);
    }
    void TearDown() override {
        if constexpr (kJni) {
            // The virtual machine outlives the test: leave its stand-ins as found.
            JavaClass("android.view.WindowManager").CallStatic<void>("reset");
            // Goes through the whole list, not just the package a test installed; one left behind
            // would make the first IsSocialAppInstalled of a later test true.
            for (const char* package : facade::WhitelistMechanism::kSocialPackages)
                JavaClass("android.content.pm.PackageManager").CallStatic<void>("uninstall", std::string(package));
        }
        facade::ResetOrbisForTests();
        // Last, because the JavaClass calls above still need a current runtime. rt is destroyed
        // with the fixture, so the global pointer must not keep its address.
        AndroidRuntime::SetCurrent(nullptr);
    }

    void SetCountry(const std::string& code) {
        if constexpr (kJni)
            JavaClass("com.quillon.sdk.utility.NativeUtility").CallStatic<void>("setCountry", code);
        else
            platform::android_sim::SetSimulatedCountryCode(code);
    }
    // The display both runtimes report: the simulation reads the engine's screen.
    void SetDisplay(int width, int height, float dpi) {
        auto& screen = h->GetScreen();
        screen.width = width;
        screen.height = height;
        screen.dpi = dpi;
        if constexpr (kJni) JavaClass("android.view.Display").CallStatic<void>("set", width, height, dpi);
    }
    void FailDefaultDisplay(const std::string& message) {
        if constexpr (kJni)
            JavaClass("android.view.WindowManager").CallStatic<void>("failWith", message);
        else
            rt.Simulated().Script(
                "android.view.WindowManager", "getDefaultDisplay",
                platform::android_sim::SimulatedAndroidRuntime::Fail("java.lang.IllegalStateException", message));
    }
    void RestoreDefaultDisplay() {
        if constexpr (kJni)
            JavaClass("android.view.WindowManager").CallStatic<void>("reset");
        else
            rt.Simulated().ClearScript("android.view.WindowManager", "getDefaultDisplay");
    }
};

TYPED_TEST_SUITE(FacadeBridges, velmora::testing::Runtimes, velmora::testing::RuntimeNames);

TYPED_TEST(FacadeBridges, WifiSettingsStartTheSettingsIntentFromTheActivity) {
    // The intent and its start are the only entries expected; getting hold of the activity adds
    // none.
    EXPECT_TRUE(facade::Orbis::ShowWifiSettings());
    const std::vector<JavaCall> expected = {
        {"android.content.Intent", "<init>", "android.settings.WIFI_SETTINGS"},
        {"android.app.Activity", "startActivity", "Intent { act=android.settings.WIFI_SETTINGS }"}};
    EXPECT_EQ(this->rt.Record(), expected);
}

TYPED_TEST(FacadeBridges, DeviceRegionIsTheTwoLetterCodeOfThePluginsAnswer) {
    struct Case {
        const char* plugin;
        const char* region;
    };
    // "" makes the plug-in answer null.
    for (const Case& c : {Case{"DEU", "DE"}, Case{"USA", "US"}, Case{"", ""}, Case{"TUR", "TR"}}) {
        // The answer changes within one test, so a region remembered from an earlier case would
        // fail the next one. TUR must give TR: cutting the code to its first two letters would
        // give TU, although it would pass for DEU and USA.
        this->SetCountry(c.plugin);
        EXPECT_EQ(facade::Orbis::GetDeviceRegion(), c.region) << c.plugin;
    }
    EXPECT_EQ(this->rt.Record().back(), (JavaCall{"com.quillon.sdk.utility.NativeUtility", "getCountryCode", ""}));
}

TYPED_TEST(FacadeBridges, TabletTestReadsTheDefaultDisplaysMetrics) {
    // The diagonal is sqrt(1080² + 1920²), about 2203 pixels, and 2203 / 420 gives 5.2 inches. For
    // the tablet below it is about 3019 pixels, and 3019 / 300 gives 10.1.
    this->SetDisplay(1080, 1920, 420);  // a 5.2-inch phone
    EXPECT_FALSE(facade::AnalyticsTracker::IsTablet());
    this->SetDisplay(1600, 2560, 300);  // a 10-inch tablet
    EXPECT_TRUE(facade::AnalyticsTracker::IsTablet());
    const std::vector<JavaCall> expected = {{"android.app.Activity", "getWindowManager", ""},
                                            {"android.view.WindowManager", "getDefaultDisplay", ""},
                                            {"android.view.Display", "getMetrics", "android.util.DisplayMetrics"}};
    const auto record = this->rt.Record();
    // Two queries of three calls each. The assertion also ends the test on a shorter record,
    // before begin() + 3 could run past its end.
    ASSERT_EQ(record.size(), 6u);
    EXPECT_EQ(std::vector<JavaCall>(record.begin(), record.begin() + 3), expected);
}

// A display that cannot be read makes no tablet, and the next query works.
TYPED_TEST(FacadeBridges, TabletTestIsFalseWhenTheDisplayFails) {
    // These are metrics that count as a tablet in the second query, so the first answer can be
    // false only because of the failure.
    this->SetDisplay(1600, 2560, 300);
    this->FailDefaultDisplay("no display");
    EXPECT_FALSE(facade::AnalyticsTracker::IsTablet());
    this->RestoreDefaultDisplay();
    EXPECT_TRUE(facade::AnalyticsTracker::IsTablet());
    // The failed query stops at getDefaultDisplay and never asks for metrics, so two entries are
    // followed by the three of a complete query.
    const std::vector<JavaCall> expected = {{"android.app.Activity", "getWindowManager", ""},
                                            {"android.view.WindowManager", "getDefaultDisplay", ""},
                                            {"android.app.Activity", "getWindowManager", ""},
                                            {"android.view.WindowManager", "getDefaultDisplay", ""},
                                            {"android.view.Display", "getMetrics", "android.util.DisplayMetrics"}};
    EXPECT_EQ(this->rt.Record(), expected);
}

// The whitelist asks for each social app's launch intent and stops at the first one installed.
TYPED_TEST(FacadeBridges, WhitelistAsksThePackageManagerForTheSocialApps) {
    EXPECT_FALSE(facade::WhitelistMechanism::IsSocialAppInstalled());
    this->rt.InstallPackage("com.facebook.orca");
    EXPECT_TRUE(facade::WhitelistMechanism::IsSocialAppInstalled());
    auto query = [](const char* package) {
        return JavaCall{"android.content.pm.PackageManager", "getLaunchIntentForPackage", package};
    };
    // Fetched once per query, not once per package: 1 + 4 entries while nothing is installed, then
    // 1 + 2 once com.facebook.orca is found, eight in all.
    const JavaCall packageManager{"android.app.Activity", "getPackageManager", ""};
    const std::vector<JavaCall> expected = {packageManager,
                                            query("com.facebook.katana"),
                                            query("com.facebook.orca"),
                                            query("com.facebook.lite"),
                                            query("com.facebook.mlite"),
                                            packageManager,
                                            query("com.facebook.katana"),
                                            query("com.facebook.orca")};
    EXPECT_EQ(this->rt.Record(), expected);
}

}  // namespace
