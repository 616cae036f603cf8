// What only the JNI runtime has: installation from JNI_OnLoad, global
// references owned by handles, handles of another runtime.
#include <gtest/gtest.h>

#include "engine_harness.h"
#include <velmora/platform/android_sim/simulated_platform_classes.h>
#include "runtime_under_test.h"

using namespace velmora;
using namespace velmora::platform::android;
using velmora::platform::android_jni::JniAndroidRuntime;

namespace {

struct JniRuntimeTest : ::testing::Test {
    velmora::testing::EngineHarness h;
    velmora::testing::JniUnderTest rt;
    void SetUp() override { AndroidRuntime::SetCurrent(&rt.Runtime()); }
};

TEST_F(JniRuntimeTest, InstallFromOnLoadKeepsTheLoadingThreadsClassLoader) {
    // As a device's JNI_OnLoad does; here the loading thread's loader is the system one.
    JniAndroidRuntime& installed = JniAndroidRuntime::InstallFromOnLoad(rt.Jni().Vm());
    EXPECT_EQ(&AndroidRuntime::Current(), &installed);
    EXPECT_EQ(&JniAndroidRuntime::InstallFromOnLoad(rt.Jni().Vm()), &installed);  // once per process
    std::string echoed;
    std::thread([&] {
        echoed = JavaClass("com.velmora.testing.RecordingPlugin").CallStatic<std::string>("echo", "from a thread");
    }).join();
    EXPECT_EQ(echoed, "from a thread");
}

TEST_F(JniRuntimeTest, HandlesOwnTheirGlobalReferences) {
    JavaObject bundle = JavaClass("android.os.Bundle").New();
    bundle.Call("putInt", "n", 1);
    EXPECT_EQ(bundle.ClassName(), "android.os.Bundle");
    EXPECT_EQ(bundle.Describe(), "Bundle[{n=1}]");
    ASSERT_NE(JniAndroidRuntime::Unwrap(bundle), nullptr);
    // A second reference lives on when the first is released, once.
    JavaObject kept = bundle.NewReference();
    bundle.Dispose();
    bundle.Dispose();
    EXPECT_EQ(JniAndroidRuntime::Unwrap(bundle), nullptr);
    EXPECT_THROW(bundle.Call<int>("size"), JavaException);
    EXPECT_EQ(kept.Call<int>("size"), 1);
    // A released handle passed as an argument is refused as Java refuses null use.
    EXPECT_THROW(JavaClass("com.velmora.testing.RecordingPlugin").CallStatic<std::string>("describe", bundle),
                 JavaException);
}

TEST_F(JniRuntimeTest, HandlesOfAnotherRuntimeAreRefusedBeforeTheCall) {
    platform::android_sim::SimulatedAndroidRuntime sim;
    JavaObject simulated = sim.Wrap(std::make_shared<platform::android_sim::SimulatedBundle>()).As<JavaObject>();
    JavaClass plugin("com.velmora.testing.RecordingPlugin");
    EXPECT_THROW(plugin.CallStatic<std::string>("describe", JavaArg::Object("android.os.Bundle", simulated)),
                 ArgumentException);
    EXPECT_TRUE(rt.Record().empty());  // nothing reached Java
}

}  // namespace
