// The ad-side Android classes: ad-quality module, audience-network settings,
// the country plug-in, the memory query and the Wi-Fi settings intent.
#include <gtest/gtest.h>

#include "engine_harness.h"
#include <velmora/platform/android/java_class.h>
#include <velmora/platform/android/java_exception.h>
#include <velmora/platform/android/java_object.h>
#include <velmora/platform/android_sim/simulated_ad_classes.h>
#include <velmora/platform/android_sim/simulated_android_runtime.h>
#include <velmora/platform/android_sim/simulated_platform_classes.h>

using namespace velmora;
using namespace velmora::platform;
using namespace velmora::platform::android_sim;

namespace {

// Shared setup with the ad classes registered. The harness is declared before the runtime and
// therefore outlives it.
class AdClassesTest : public ::testing::Test {
protected:
    // Registration has to come before the runtime is constructed, so that the runtime finds the ad
    // classes in the catalogue. That is why runtime_ is a pointer filled in here: a plain member
    // would already be built before this body runs.
    AdClassesTest() {
        RegisterSimulatedAdClasses();
        runtime_ = std::make_unique<SimulatedAndroidRuntime>();
        android::AndroidRuntime::SetCurrent(runtime_.get());
    }
    // A destructor body runs before the members are destroyed, so the current pointer is cleared
    // while the runtime still exists and never dangles.
    ~AdClassesTest() override { android::AndroidRuntime::SetCurrent(nullptr); }
    android::JavaObject Activity() {
        return android::JavaClass(kPlayerClassName).GetStatic<android::JavaObject>("currentActivity");
    }

    velmora::testing::EngineHarness engine_;
    std::unique_ptr<SimulatedAndroidRuntime> runtime_;
};

TEST_F(AdClassesTest, AdQualityAndAudienceSettingsRecordWhatTheyAreTold) {
    auto quality = android::JavaClass(kSimulatedAdQualityClass).CallStatic<android::JavaObject>("getInstance");
    // An empty app key is refused with a Java exception, and the same instance can still be
    // initialised with a proper key afterwards.
    EXPECT_THROW(quality.Call<void>("initialize", Activity(), std::string()), android::JavaException);
    quality.Call<void>("initialize", Activity(), std::string("key"));
    quality.Call<void>("setUserConsent", false);
    // The arguments are built by hand as a string array and two ints, because CallStaticValue
    // takes a ready vector. The third value, 1000, is the one that comes back as the state.
    const std::vector<android::JavaValue> args{android::JavaValue(std::vector<std::string>(1, "LDU")),
                                               android::JavaValue(std::int32_t{1}),
                                               android::JavaValue(std::int32_t{1000})};
    android::JavaClass(kSimulatedAdSettingsClass).CallStaticValue("setDataProcessingOptions", args);
    auto state = SimulatedAdClassesState();
    EXPECT_TRUE(state.adQualityInitialized);
    EXPECT_EQ(state.adQualityAppKey, "key");
    // The optional keeps a refused consent apart from one that was never given: false is stored,
    // not nullopt.
    EXPECT_EQ(state.adQualityConsent, std::optional<bool>(false));
    ASSERT_EQ(state.dataProcessing.size(), 1u);
    EXPECT_EQ(state.dataProcessing[0].options, std::vector<std::string>{"LDU"});
    EXPECT_EQ(state.dataProcessing[0].state, 1000);
    // The four entries are getInstance, the refused initialize, the accepted initialize and
    // setUserConsent; a call that throws is logged as well.
    EXPECT_EQ(runtime_->CallLog(kSimulatedAdQualityClass).size(), 4u);
}

TEST_F(AdClassesTest, CountryPluginAnswersThreeLetters) {
    android::JavaClass plugin(kSimulatedCountryPluginClass);
    EXPECT_EQ(plugin.CallStatic<std::string>("getCountryCode"), "USA");
    SetSimulatedCountryCode("TUR");
    EXPECT_EQ(plugin.CallStatic<std::string>("getCountryCode"), "TUR");
    SetSimulatedCountryCode("");
    // An empty code makes the plug-in answer null. It is read through std::optional because
    // std::string would turn null into "" and hide the difference.
    EXPECT_EQ(plugin.CallStatic<std::optional<std::string>>("getCountryCode"), std::nullopt);
}

TEST_F(AdClassesTest, MemoryInfoAndWifiSettings) {
    // 6 GiB is 6442450944 bytes, which does not fit in 32 bits. The LL suffix keeps the shift from
    // overflowing, and the field is read back as a 64-bit integer.
    runtime_->SetTotalMemoryBytes(6LL << 30);
    auto manager = Activity().Call<android::JavaObject>("getSystemService", std::string("activity"));
    auto info = android::JavaClass("android.app.ActivityManager$MemoryInfo").New();
    std::vector<android::JavaValue> infoArg;
    infoArg.emplace_back(info);
    // getMemoryInfo returns its answer by filling the object it is given. The value in the vector
    // and the local handle refer to the same Java object, so info shows the result.
    manager.CallValue("getMemoryInfo", infoArg);
    EXPECT_EQ(info.Get<std::int64_t>("totalMem"), 6LL << 30);
    EXPECT_TRUE(Activity().Call<android::JavaObject>("getSystemService", std::string("window")).IsNull());

    auto intent = android::JavaClass("android.content.Intent").New(std::string("android.settings.WIFI_SETTINGS"));
    std::vector<android::JavaValue> intentArg;
    intentArg.emplace_back(intent);
    Activity().CallValue("startActivity", intentArg);
    auto activity = std::dynamic_pointer_cast<SimulatedActivity>(runtime_->CurrentActivity());
    // The cast yields null for another kind of activity, so the test stops here before using the
    // pointer.
    ASSERT_NE(activity, nullptr);
    ASSERT_EQ(activity->StartedIntents().size(), 1u);
    EXPECT_NE(activity->StartedIntents()[0].find("android.settings.WIFI_SETTINGS"), std::string::npos);
}

}  // namespace
