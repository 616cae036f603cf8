// Bridges on both runtimes: what they ask Java and what the Java side saw.
// A bridge joins by adding its test here (see runtime_under_test.h).
#include <gtest/gtest.h>

#include <velmora/crosspromo/ad_filter.h>
#include "engine_harness.h"
#include "runtime_under_test.h"

using namespace velmora;
using namespace velmora::platform::android;
using velmora::platform::android_sim::JavaCall;

namespace {

template <class R>
struct Bridges : ::testing::Test {
    velmora::testing::EngineHarness h;
    R rt;
    void SetUp() override { AndroidRuntime::SetCurrent(&rt.Runtime()); }
};
TYPED_TEST_SUITE(Bridges, velmora::testing::Runtimes, velmora::testing::RuntimeNames);

// Cross-promotion: an ad of a game already installed is not shown.
TYPED_TEST(Bridges, CrossPromotionFilterAsksThePackageManager) {
    this->rt.InstallPackage("com.example.installed");
    crosspromo::LocalAdFilter filter;
    EXPECT_FALSE(filter.CanShowAd({"com.example.installed", "", "", "", "Installed"}));
    EXPECT_TRUE(filter.CanShowAd({"com.example.other", "", "", "", "Other"}));
    EXPECT_EQ(this->rt.Record(),
              (std::vector<JavaCall>{
                  {"android.app.Activity", "getPackageManager", ""},
                  {"android.content.pm.PackageManager", "getLaunchIntentForPackage", "com.example.installed"},
                  {"android.app.Activity", "getPackageManager", ""},
                  {"android.content.pm.PackageManager", "getLaunchIntentForPackage", "com.example.other"},
              }));
}

}  // namespace
