// A static Java method with one String argument and an int result
// (com.velmora.testing.Text.length), called through JavaClass on the JNI
// runtime against the same call written in raw JNI with cached IDs. The
// runtime must stay within 1.3 times the raw call (BM_RawJniNewStringUtf,
// the faster of the two raw forms).
#include <benchmark/benchmark.h>

#include <jni.h>

#include <string>

#include <velmora/platform/android/java_class.h>
#include <velmora/platform/android_jni/jni_android_runtime.h>

namespace {

using velmora::platform::android::JavaClass;
using velmora::platform::android_jni::JniAndroidRuntime;

JniAndroidRuntime& Runtime() {
    static auto runtime = JniAndroidRuntime::CreateDesktop(
        {VELMORA_JVM_LIBRARY, {VELMORA_INTEROP_JAR, VELMORA_STANDINS_JAR}, {"-Xmx256m"}});
    return *runtime;
}

const std::string kText = "Tap Tussle!";

void BM_JavaClassStaticCall(benchmark::State& state) {
    JavaClass text(Runtime(), "com.velmora.testing.Text");
    for (auto _ : state) benchmark::DoNotOptimize(text.CallStatic<int>("length", kText));
}
BENCHMARK(BM_JavaClassStaticCall);

struct Raw {
    JNIEnv* env;
    jclass cls;
    jmethodID length;
};

Raw RawIds() {
    Runtime();
    JNIEnv* env = JniAndroidRuntime::Env();
    jclass local = env->FindClass("com/velmora/testing/Text");
    auto cls = static_cast<jclass>(env->NewGlobalRef(local));
    env->DeleteLocalRef(local);
    return {env, cls, env->GetStaticMethodID(cls, "length", "(Ljava/lang/String;)I")};
}

// The usual raw form: modified UTF-8 in, one exception check.
void BM_RawJniNewStringUtf(benchmark::State& state) {
    const Raw raw = RawIds();
    for (auto _ : state) {
        jstring s = raw.env->NewStringUTF(kText.c_str());
        const jint n = raw.env->CallStaticIntMethod(raw.cls, raw.length, s);
        raw.env->DeleteLocalRef(s);
        if (raw.env->ExceptionCheck()) raw.env->ExceptionClear();
        benchmark::DoNotOptimize(n);
    }
}
BENCHMARK(BM_RawJniNewStringUtf);

// Raw JNI with the runtime's string form: UTF-16 converted from the same
// UTF-8 text into a buffer kept between calls.
void BM_RawJniNewStringUtf16(benchmark::State& state) {
    const Raw raw = RawIds();
    std::u16string u;
    for (auto _ : state) {
        u.assign(kText.begin(), kText.end());  // ASCII text: one unit per byte
        jstring s = raw.env->NewString(reinterpret_cast<const jchar*>(u.data()), static_cast<jsize>(u.size()));
        const jint n = raw.env->CallStaticIntMethod(raw.cls, raw.length, s);
        raw.env->DeleteLocalRef(s);
        if (raw.env->ExceptionCheck()) raw.env->ExceptionClear();
        benchmark::DoNotOptimize(n);
    }
}
BENCHMARK(BM_RawJniNewStringUtf16);

}  // namespace

BENCHMARK_MAIN();
