// The device classes the bridges call: Bundle, Locale, the package manager,
// display metrics and intents started from the current activity.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine_harness.h"
#include <velmora/platform/android_sim/simulated_platform_classes.h>

using namespace velmora;
using namespace velmora::platform::android;
using namespace velmora::platform::android_sim;
using velmora::testing::EngineHarness;

namespace {

// Shared setup for the tests below. The harness is declared before the runtime, so it is built
// first and destroyed last, and the engine still exists while the simulated runtime goes away.
struct DeviceClassesTest : ::testing::Test {
    EngineHarness h;
    SimulatedAndroidRuntime rt;
    // JavaClass objects built without a runtime argument look up the current one, so this has to
    // be done before a test body touches a Java class.
    void SetUp() override { AndroidRuntime::SetCurrent(&rt); }
    // Reads the static field anew and returns a fresh handle on each call. The read is logged
    // under the player class, so it does not disturb the logs these tests filter by
    // "android.app.Activity".
    JavaObject Activity() { return JavaClass(kPlayerClassName).GetStatic<JavaObject>("currentActivity"); }
};

TEST_F(DeviceClassesTest, BundleKeepsTypedValuesAndRefusesWrongTypes) {
    JavaObject bundle = JavaClass("android.os.Bundle").New();
    // The C++ type of the argument picks the Java signature, so each put is given exactly the type
    // its method takes: 7 is an int, 0.5f a float, 2.5 a double.
    bundle.Call("putString", "s", "text");
    bundle.Call("putInt", "i", 7);
    // 1 << 40 is 1099511627776, too large for 32 bits, so a value cut down to an int on the way
    // would show in the entries.
    bundle.Call("putLong", "l", std::int64_t{1} << 40);
    bundle.Call("putDouble", "d", 2.5);
    bundle.Call("putFloat", "f", 0.5f);
    bundle.Call("putBoolean", "b", true);
    // A null string is a real entry and not a removal: it counts towards the size of 7 and prints
    // as n=null.
    bundle.Call("putString", "n", nullptr);

    // Unwrap reaches the simulated object behind the handle, so the stored values can be compared
    // with their types and not only through the getters.
    auto simulated = SimulatedAndroidRuntime::Unwrap<SimulatedBundle>(bundle);
    ASSERT_TRUE(simulated);
    EXPECT_EQ(simulated->Entries(), (std::map<std::string, JavaValue>{{"s", "text"},
                                                                      {"i", 7},
                                                                      {"l", std::int64_t{1} << 40},
                                                                      {"d", 2.5},
                                                                      {"f", 0.5f},
                                                                      {"b", true},
                                                                      {"n", nullptr}}));
    // Keys print in sorted order, not in the order of the puts: "s" went in first and comes last.
    // The suffixes f and L keep a float and a long apart from a double and an int.
    EXPECT_EQ(simulated->Describe(), "Bundle[{b=true, d=2.5, f=0.5f, i=7, l=1099511627776L, n=null, s=text}]");
    EXPECT_EQ(bundle.Call<int>("getInt", "i"), 7);
    EXPECT_EQ(bundle.Call<int>("getInt", "s"), 0);  // another type: the default
    EXPECT_EQ(bundle.Call<std::string>("getString", "missing", "fallback"), "fallback");
    EXPECT_EQ(bundle.Call<int>("size"), 7);

    // An int where the method takes a long (or a long for an int) is another signature.
    EXPECT_THROW(bundle.Call("putLong", "x", 5), JavaException);
    EXPECT_THROW(bundle.Call("putInt", "x", std::int64_t{5}), JavaException);
    EXPECT_THROW(bundle.Call("putDouble", "x", 1.0f), JavaException);
    // The three refused puts left nothing behind under "x", so the count is still the seven
    // entries from above.
    EXPECT_EQ(bundle.Call<int>("size"), 7);
}

TEST_F(DeviceClassesTest, LocaleDefaultIsSettable) {
    // The setting is what the runtime is given; the other four fields are what the Java getters
    // must answer for it.
    struct Case {
        std::string setting, language, country, text, displayLanguage;
    };
    // "tr-tr" shows that a dash and a lower-case country are normalised to tr_TR. "de" has no
    // country, so getCountry is empty and toString has no trailing underscore.
    const Case cases[] = {
        {"en_US", "en", "US", "en_US", "English"},
        {"tr-tr", "tr", "TR", "tr_TR", "Turkish"},
        {"de", "de", "", "de", "German"},
    };
    for (const auto& c : cases) {
        rt.SetDefaultLocale(c.setting);
        JavaObject locale = JavaClass("java.util.Locale").CallStatic<JavaObject>("getDefault");
        EXPECT_EQ(locale.Call<std::string>("getLanguage"), c.language);
        EXPECT_EQ(locale.Call<std::string>("getCountry"), c.country);
        EXPECT_EQ(locale.Call<std::string>("toString"), c.text);
        EXPECT_EQ(locale.Call<std::string>("getDisplayLanguage"), c.displayLanguage);
    }
}

TEST_F(DeviceClassesTest, LaunchIntentOnlyForInstalledPackages) {
    rt.InstallPackage("com.facebook.katana");
    JavaObject pm = Activity().Call<JavaObject>("getPackageManager");
    JavaObject katana = pm.Call<JavaObject>("getLaunchIntentForPackage", "com.facebook.katana");
    ASSERT_FALSE(katana.IsNull());
    EXPECT_EQ(katana.Call<std::string>("getPackage"), "com.facebook.katana");
    // A package that is not installed answers with a null object, not with an exception, so
    // callers have to test IsNull before using the intent.
    EXPECT_TRUE(pm.Call<JavaObject>("getLaunchIntentForPackage", "com.facebook.orca").IsNull());
    // This package resolves although the test never installs it.
    EXPECT_FALSE(pm.Call<JavaObject>("getLaunchIntentForPackage", "com.marlowbyte.taptussle").IsNull());
    rt.UninstallPackage("com.facebook.katana");
    // The package manager handle was fetched before the uninstall and still sees it, because the
    // lookup happens at the time of the call.
    EXPECT_TRUE(pm.Call<JavaObject>("getLaunchIntentForPackage", "com.facebook.katana").IsNull());

    // Queries that answered null are logged like the others, in call order. Installing and
    // uninstalling are calls on the runtime itself and leave no entry here.
    EXPECT_EQ(rt.CallLog("android.content.pm.PackageManager"),
              (std::vector<JavaCall>{
                  {"android.content.pm.PackageManager", "getLaunchIntentForPackage", "com.facebook.katana"},
                  {"android.content.pm.PackageManager", "getLaunchIntentForPackage", "com.facebook.orca"},
                  {"android.content.pm.PackageManager", "getLaunchIntentForPackage", "com.marlowbyte.taptussle"},
                  {"android.content.pm.PackageManager", "getLaunchIntentForPackage", "com.facebook.katana"},
              }));
}

TEST_F(DeviceClassesTest, DisplayMetricsFollowTheEngineScreen) {
    // Width, height and dots per inch, as the checks below read them back.
    h->GetScreen() = {1536, 2048, 320};
    JavaObject display = Activity().Call<JavaObject>("getWindowManager").Call<JavaObject>("getDefaultDisplay");
    JavaObject metrics = JavaClass("android.util.DisplayMetrics").New();
    // A new metrics object holds zeros until getMetrics fills it, so the values checked afterwards
    // must come from that call.
    EXPECT_EQ(metrics.Get<int>("widthPixels"), 0);
    // The metrics object is an output parameter: the display writes into the object behind the
    // handle, and the same handle then reads the results.
    display.Call("getMetrics", metrics);
    EXPECT_EQ(metrics.Get<int>("widthPixels"), 1536);
    EXPECT_EQ(metrics.Get<int>("heightPixels"), 2048);
    EXPECT_EQ(metrics.Get<int>("densityDpi"), 320);
    // Density is relative to Android's baseline of 160 dpi: 320 / 160 = 2.0.
    EXPECT_FLOAT_EQ(metrics.Get<float>("density"), 2.0f);
    // The screen diagonal in inches: 2048 / 320 = 6.4 and 1536 / 320 = 4.8, and the hypotenuse of
    // those two is 8.0.
    const double inches = std::hypot(2048 / metrics.Get<float>("ydpi"), 1536 / metrics.Get<float>("xdpi"));
    EXPECT_DOUBLE_EQ(inches, 8.0);
}

TEST_F(DeviceClassesTest, StartingAnIntentIsRecordedAndUnhandledOnesFail) {
    JavaObject activity = Activity();
    JavaObject wifi = JavaClass("android.content.Intent").New("android.settings.WIFI_SETTINGS");
    activity.Call("startActivity", wifi);
    JavaObject toMissing = JavaClass("android.content.Intent").New("android.intent.action.VIEW");
    // The returned handle is dropped. The package is set on the intent itself, as
    // pkg=com.not.installed in the log below shows.
    toMissing.Call<JavaObject>("setPackage", "com.not.installed");
    EXPECT_THROW(activity.Call("startActivity", toMissing), JavaException);

    // Only the intent that did start is listed; the refused one is absent. Without a current
    // activity the expression yields an empty list, so the comparison fails instead of
    // dereferencing null.
    EXPECT_EQ(rt.CurrentActivity()
                  ? std::dynamic_pointer_cast<SimulatedActivity>(rt.CurrentActivity())->StartedIntents()
                  : std::vector<std::string>{},
              std::vector<std::string>{"Intent { act=android.settings.WIFI_SETTINGS }"});
    // The call log differs from the started intents: it records the attempt too, so the call that
    // threw appears as its second entry.
    EXPECT_EQ(rt.CallLog("android.app.Activity"),
              (std::vector<JavaCall>{
                  {"android.app.Activity", "startActivity", "Intent { act=android.settings.WIFI_SETTINGS }"},
                  {"android.app.Activity", "startActivity",
                   "Intent { act=android.intent.action.VIEW pkg=com.not.installed }"},
              }));
}

}  // namespace

namespace {

TEST_F(DeviceClassesTest, ListOfRecordsAsPluginsAnswerEntries) {
    // The config class is never defined, only scripted, which is enough for its scripted method to
    // be callable. The handler plays the plug-in and builds the Java list when called.
    rt.Script("com.velmora.test.Config", "getConfigEntries", [](SimulatedCall& call) {
        std::vector<std::shared_ptr<SimulatedJavaObject>> entries;
        // The second value is an empty string, to check that it is read back as "" and its entry
        // is not skipped.
        for (auto [key, value] : {std::pair{"A", "1"}, std::pair{"B", ""}})
            entries.push_back(std::make_shared<SimulatedRecord>(
                "com.velmora.test.Entry", std::map<std::string, JavaValue>{{"key", key}, {"value", value}}));
        // Wrap turns the simulated list into a value that the caller receives as an ordinary Java
        // object.
        return call.Wrap(std::make_shared<SimulatedList>(std::move(entries)));
    });
    JavaObject list = JavaClass("com.velmora.test.Config").CallStatic<JavaObject>("getConfigEntries");
    std::vector<std::pair<std::string, std::string>> read;
    for (int i = 0, n = list.Call<int>("size"); i < n; ++i) {
        // Each get returns its own handle, which is released when the loop body ends. The count at
        // the end of the test depends on that.
        JavaObject entry = list.Call<JavaObject>("get", i);
        read.push_back({entry.Get<std::string>("key"), entry.Get<std::string>("value")});
    }
    EXPECT_EQ(read, (std::vector<std::pair<std::string, std::string>>{{"A", "1"}, {"B", ""}}));
    // With two entries the valid indexes are 0 and 1, so 2 is the first one refused.
    EXPECT_THROW(list.Call<JavaObject>("get", 2), JavaException);
    // The list handle would otherwise stay open until the end of the test. Once it is released the
    // count must be zero, which also proves that no entry handle leaked from the loop.
    list.Dispose();
    EXPECT_EQ(rt.OpenHandleCount(), 0u);
}

}  // namespace
