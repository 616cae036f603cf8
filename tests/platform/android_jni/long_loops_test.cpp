// Long loops in one native frame: the JNI runtime frees every local
// reference within the call, so a million calls stay under the 512 local
// references an Android device allows a frame (-Xcheck:jni warns on any
// reference beyond the frame's capacity, and ctest fails on the warning).
#include <gtest/gtest.h>

#include "engine_harness.h"
#include "runtime_under_test.h"

using namespace velmora;
using namespace velmora::platform::android;
using velmora::platform::android_jni::JniAndroidRuntime;

namespace {

template <class R>
struct LongLoops : ::testing::Test {
    velmora::testing::EngineHarness h;
    R rt;
    void SetUp() override { AndroidRuntime::SetCurrent(&rt.Runtime()); }
    static constexpr bool kJni = std::is_same_v<R, velmora::testing::JniUnderTest>;
    // The simulation keeps every call in its log: a shorter loop shows the same there.
    static constexpr int kCalls = kJni ? 1'000'000 : 20'000;
};
TYPED_TEST_SUITE(LongLoops, velmora::testing::Runtimes, velmora::testing::RuntimeNames);

TYPED_TEST(LongLoops, AMillionCallsInOneNativeFrame) {
    JNIEnv* env = nullptr;
    if constexpr (TestFixture::kJni) {
        env = JniAndroidRuntime::Env();
        ASSERT_EQ(env->PushLocalFrame(512), 0);
    }
    JavaClass text("com.velmora.testing.Text");
    JavaClass plugin("com.velmora.testing.RecordingPlugin");
    long long total = 0;
    for (int i = 0; i < TestFixture::kCalls; ++i) total += text.CallStatic<int>("length", "abc");
    EXPECT_EQ(total, 3LL * TestFixture::kCalls);
    // Calls that make objects, strings, arrays and exceptions.
    for (int i = 0; i < TestFixture::kCalls / 50; ++i) {
        JavaObject instance = plugin.New("n");
        EXPECT_EQ(instance.Call<std::string>("name"), "n");
        EXPECT_EQ(plugin.CallStatic<std::vector<std::string>>("echoStrings", std::vector<std::string>{"x", "y"}).size(),
                  2u);
        EXPECT_THROW(plugin.CallStatic("fail", "again"), JavaException);
    }
    if constexpr (TestFixture::kJni) {
        // The frame is still in use: one more local reference fits.
        EXPECT_EQ(env->EnsureLocalCapacity(1), 0);
        env->PopLocalFrame(nullptr);
    }
}

}  // namespace
