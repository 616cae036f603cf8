// The Java interop against both runtimes: the same calls, the same answers,
// the same record on the Java side (runtime_under_test.h).
#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "engine_harness.h"
#include "runtime_under_test.h"
#include <velmora/support/main_thread.h>

using namespace velmora;
using namespace velmora::platform::android;
using velmora::platform::android_jni::JniAndroidRuntime;
using velmora::platform::android_sim::JavaCall;
using velmora::testing::EngineHarness;

namespace {

// Puts values, objects, exceptions, listeners and threads through the Java interop and requires
// the same outcome from each runtime. SetUp makes the fixture's runtime current; from then on
// JavaClass, JavaObject and JavaProxy use it without naming it. The plug-in on the Java side
// echoes values, throws, and calls listeners back, and each call that reaches it is recorded.
// Several tests end by comparing that record whole, so adding or reordering a Java call there
// means changing the expected list too. Garbage collection and thread attachment exist only with
// JNI, and their checks are guarded by kJni.
constexpr const char* kPlugin = "com.velmora.testing.RecordingPlugin";
constexpr const char* kListener = "com.velmora.testing.ResultListener";

template <class R>
struct InteropSuite : ::testing::Test {
    EngineHarness h;
    R rt;
    void SetUp() override { AndroidRuntime::SetCurrent(&rt.Runtime()); }
    // Test bodies reach this as TestFixture::kJni, because in a typed test the fixture is a
    // dependent base whose members are not found by plain name.
    static constexpr bool kJni = std::is_same_v<R, velmora::testing::JniUnderTest>;
};
TYPED_TEST_SUITE(InteropSuite, velmora::testing::Runtimes, velmora::testing::RuntimeNames);

// Answers onResult and name(); remembers the thread of each call.
class Listener : public JavaProxy {
public:
    Listener() : JavaProxy(kListener) {
        // The handler captures this, so it may run only while the listener exists. at() throws if
        // Java passes fewer than two arguments, where [] would read past the end.
        On("onResult", [this](const std::vector<JavaValue>& args) {
            // The second argument is turned into text whatever its type, so onResult("first",
            // true) is stored as "first|true".
            results.push_back(args.at(0).As<std::string>() + "|" + args.at(1).ToString());
            onTestThread.push_back(std::this_thread::get_id() == testThread);
            return JavaValue();
        });
        On("name", [](const std::vector<JavaValue>&) { return JavaValue("listener"); });
    }
    // Taken when the object is constructed, so a listener has to be made on the test's own thread
    // for the comparison to mean anything.
    std::thread::id testThread = std::this_thread::get_id();
    // No lock protects these vectors, although a Java thread may append to them. Tests must read
    // them only after the call that made that thread answer has returned.
    std::vector<std::string> results;
    std::vector<bool> onTestThread;
};

TYPED_TEST(InteropSuite, ValuesOfEveryKindCrossBothWays) {
    JavaClass plugin(kPlugin);
    // The explicit length 10 keeps the embedded nul; built from the bare literal, the string would
    // end at "nul". The third text is split into two literals because a hex escape takes in every
    // hex digit that follows, so the e after \x9F would become part of it.
    const std::string texts[] = {
        "plain",
        std::string("nul\0inside", 10),
        "Gr\xC3\xBC\xC3\x9F"
        "e \xF0\x9F\x98\x80 \xF0\x9D\x84\x9E",  // BMP and supplementary characters
        "",
    };
    for (const auto& text : texts) EXPECT_EQ(plugin.CallStatic<std::string>("echo", text), text);
    // The null needs a class name because the method is looked up by its argument types. Reading
    // into an optional keeps null apart from the empty string, which was echoed just before.
    EXPECT_EQ(plugin.CallStatic<std::optional<std::string>>("echo", JavaArg::Null("java.lang.String")), std::nullopt);
    // 2 to the power 40 has 32 zero low bits, so a value squeezed through a Java int would come
    // back as 0. The shift is done on an int64 for the same reason.
    EXPECT_EQ(plugin.CallStatic<std::int64_t>("echoLong", std::int64_t{1} << 40), std::int64_t{1} << 40);
    // 2.25, and 1.5 in the next line, are exact in binary, so comparing for equality is sound.
    EXPECT_EQ(plugin.CallStatic<double>("echoDouble", 2.25), 2.25);
    EXPECT_EQ(plugin.CallStatic<float>("echoFloat", 1.5f), 1.5f);
    EXPECT_TRUE(plugin.CallStatic<bool>("echoBoolean", true));
    const std::vector<std::string> strings{"a", "\xF0\x9F\x98\x80", ""};
    EXPECT_EQ(plugin.CallStatic<std::vector<std::string>>("echoStrings", strings), strings);
    // A Java byte is signed and holds 255 as -1; it must still return as 255. The 0 shows that the
    // array is not treated as text ending at a nul.
    const JavaByteArray reversed = plugin.CallStatic<JavaByteArray>("reverse", JavaByteArray({1, 2, 0, 255}));
    EXPECT_EQ(reversed.Bytes(), (std::vector<std::uint8_t>{255, 0, 2, 1}));
    // A callee that writes into a byte[] writes into the caller's buffer.
    JavaByteArray buffer(3);
    plugin.CallStatic("fill", buffer, 7);
    EXPECT_EQ(buffer.Bytes(), (std::vector<std::uint8_t>{7, 7, 7}));
    // Text length in UTF-16 units: the supplementary character takes two.
    EXPECT_EQ(JavaClass("com.velmora.testing.Text").CallStatic<int>("length", "a\xF0\x9F\x98\x80"), 3);

    // Arguments are recorded as the Java side prints them: a long with L, a float with f, a byte
    // array by its length alone. The Text.length call above is absent, because that class keeps no
    // record.
    EXPECT_EQ(this->rt.Record(), (std::vector<JavaCall>{
                                     {kPlugin, "echo", "plain"},
                                     {kPlugin, "echo", std::string("nul\0inside", 10)},
                                     {kPlugin, "echo", texts[2]},
                                     {kPlugin, "echo", ""},
                                     {kPlugin, "echo", "null"},
                                     {kPlugin, "echoLong", "1099511627776L"},
                                     {kPlugin, "echoDouble", "2.25"},
                                     {kPlugin, "echoFloat", "1.5f"},
                                     {kPlugin, "echoBoolean", "true"},
                                     {kPlugin, "echoStrings", "[a, \xF0\x9F\x98\x80, ]"},
                                     {kPlugin, "reverse", "byte[4]"},
                                     {kPlugin, "fill", "byte[3], 7"},
                                 }));
}

TYPED_TEST(InteropSuite, IllFormedTextBecomesReplacementCharacters) {
    JavaClass plugin(kPlugin);
    // Java's unpaired surrogate, and ill-formed UTF-8 from C++ (a surrogate
    // encoded in UTF-8, a lone continuation byte), each cross as U+FFFD.
    EXPECT_EQ(plugin.CallStatic<std::string>("loneSurrogate"),
              "a\xEF\xBF\xBD"
              "b");
    // ED A0 80 is the surrogate U+D800 written as if it were a character, and the later 80 is a
    // continuation byte with no lead byte.
    const std::string illFormed = "x\xED\xA0\x80y\x80z";
    // The expected text comes from the library's sanitizer, not from a literal, so the interop
    // must agree with it even on how many replacement characters the three surrogate bytes
    // produce.
    const std::string replaced = utf::SanitizeUtf8(illFormed).text;
    EXPECT_EQ(plugin.CallStatic<std::string>("echo", illFormed), replaced);
    // Counting on the Java side shows that the text was already repaired on its way in; the echo
    // alone could also be satisfied by a repair on the way back.
    EXPECT_EQ(JavaClass("com.velmora.testing.Text").CallStatic<int>("length", illFormed),
              static_cast<int>(utf::Utf16Length(replaced)));
}

TYPED_TEST(InteropSuite, FailuresNameTheirClassAndTheNextCallWorks) {
    JavaClass plugin(kPlugin);
    struct Case {
        std::function<void()> call;
        std::string javaClass;
        std::string detail;
    };
    // A failed lookup reports what was searched for: class and name, followed by the JNI
    // descriptor derived from the C++ types. The return type is part of it. Asking echoLong for an
    // int32 with an int64 argument searches for echoLong(J)I, which does not match the method that
    // returns a long. A missing class fails earlier, when the JavaClass is constructed.
    const Case cases[] = {
        {[&] { plugin.CallStatic("fail", "boom"); }, "java.lang.IllegalStateException", "boom"},
        {[] { JavaClass("com.velmora.testing.Missing"); }, "java.lang.ClassNotFoundException",
         "com.velmora.testing.Missing"},
        {[&] { plugin.CallStatic<int>("missing", 1); }, "java.lang.NoSuchMethodError",
         std::string(kPlugin) + ".missing(I)I"},
        // Argument types that fit no method: refused by the lookup, the method never runs.
        {[&] { plugin.CallStatic<std::string>("echo", 5); }, "java.lang.NoSuchMethodError",
         std::string(kPlugin) + ".echo(I)Ljava/lang/String;"},
        {[&] { plugin.CallStatic<std::int32_t>("echoLong", std::int64_t{1}); }, "java.lang.NoSuchMethodError",
         std::string(kPlugin) + ".echoLong(J)I"},
        {[&] { plugin.GetStatic<int>("VERSION"); }, "java.lang.NoSuchFieldError", std::string(kPlugin) + ".VERSION I"},
        {[&] { plugin.GetStatic<std::string>("missing"); }, "java.lang.NoSuchFieldError",
         std::string(kPlugin) + ".missing Ljava/lang/String;"},
    };
    for (const auto& c : cases) {
        try {
            c.call();
            // Reports the failure without leaving the loop, so the remaining cases still run; the
            // detail identifies the case.
            ADD_FAILURE() << "no exception for " << c.detail;
        } catch (const JavaException& e) {
            EXPECT_EQ(e.JavaClassName(), c.javaClass);
            EXPECT_EQ(e.Detail(), c.detail);
        }
        // With JNI, an exception left pending would spoil the next call. This echo after each
        // failure shows that it was cleared.
        EXPECT_EQ(plugin.CallStatic<std::string>("echo", "after"), "after");
    }
    // The field exists and can be read as a string, so the refusal above was due to the requested
    // type int.
    EXPECT_EQ(plugin.GetStatic<std::string>("VERSION"), "1.0");
    // Only the calls that reached a method are on the Java side's record.
    const auto record = this->rt.Record();
    // One entry for fail, which did run, and one echo per case: 1 + 7 = 8. The other six failures
    // left nothing behind. The assertion also protects record[0].
    ASSERT_EQ(record.size(), 1u + std::size(cases));
    EXPECT_EQ(record[0], (JavaCall{kPlugin, "fail", "boom"}));
    for (std::size_t i = 1; i < record.size(); ++i) EXPECT_EQ(record[i], (JavaCall{kPlugin, "echo", "after"}));

    // Named parameter classes are checked before any call.
    EXPECT_THROW(JavaArg::Typed("android.os.Bundle", 5), ArgumentException);
    EXPECT_THROW(JavaArg::Typed("android.os.Bundle", "text"), ArgumentException);
}

TYPED_TEST(InteropSuite, ObjectsConstructorsFieldsAndNamedParameterClasses) {
    JavaObject bundle = JavaClass("android.os.Bundle").New();
    bundle.Call("putString", "name", "Tap");
    bundle.Call("putInt", "level", 3);
    bundle.Call("putLong", "time", std::int64_t{3600});
    bundle.Call("putDouble", "ratio", 0.5);
    bundle.Call("putBoolean", "won", true);
    EXPECT_EQ(bundle.Call<std::string>("getString", "name"), "Tap");
    EXPECT_EQ(bundle.Call<int>("getInt", "level"), 3);
    EXPECT_EQ(bundle.Call<int>("getInt", "name"), 0);  // another type reads as the default
    EXPECT_EQ(bundle.Call<std::int64_t>("getLong", "time"), 3600);
    EXPECT_EQ(bundle.Call<int>("size"), 5);

    JavaClass plugin(kPlugin);
    // The keys are listed in sorted order, not in the order of the puts above, where name came
    // first.
    const std::string text = "Bundle[{level=3, name=Tap, ratio=0.5, time=3600L, won=true}]";
    // Passing the bundle directly and passing it under a stated class must find the same describe
    // method. The null in the third call has no class of its own, so its type has to be stated.
    EXPECT_EQ(plugin.CallStatic<std::string>("describe", bundle), text);
    EXPECT_EQ(plugin.CallStatic<std::string>("describe", JavaArg::Object("android.os.Bundle", bundle)), text);
    EXPECT_EQ(plugin.CallStatic<std::string>("describe", JavaArg::Null("android.os.Bundle")), "none");

    JavaObject instance = plugin.New("abc");
    EXPECT_EQ(instance.Call<std::string>("name"), "abc");
    EXPECT_EQ(instance.Get<int>("level"), 3);
    // After Dispose the object refuses calls on the C++ side: the record below has just one name
    // entry, from the call before it. The read of the level field is not recorded at all.
    instance.Dispose();
    EXPECT_THROW(instance.Call<std::string>("name"), JavaException);

    EXPECT_EQ(this->rt.Record(), (std::vector<JavaCall>{
                                     {"android.os.Bundle", "<init>", ""},
                                     {"android.os.Bundle", "putString", "name, Tap"},
                                     {"android.os.Bundle", "putInt", "level, 3"},
                                     {"android.os.Bundle", "putLong", "time, 3600L"},
                                     {"android.os.Bundle", "putDouble", "ratio, 0.5"},
                                     {"android.os.Bundle", "putBoolean", "won, true"},
                                     {"android.os.Bundle", "getString", "name"},
                                     {"android.os.Bundle", "getInt", "level"},
                                     {"android.os.Bundle", "getInt", "name"},
                                     {"android.os.Bundle", "getLong", "time"},
                                     {"android.os.Bundle", "size", ""},
                                     {kPlugin, "describe", text},
                                     {kPlugin, "describe", text},
                                     {kPlugin, "describe", "null"},
                                     {kPlugin, "<init>", "abc"},
                                     {kPlugin, "name", ""},
                                 }));
}

TYPED_TEST(InteropSuite, ListenerAnswersOnTheCallingThreadAndFromJavasOwnThreads) {
    auto listener = std::make_shared<Listener>();
    JavaClass plugin(kPlugin);
    plugin.CallStatic("listen", listener);
    // answer calls the listener and returns what its name() gave, so the result shows a value
    // travelling from a C++ handler back through Java.
    EXPECT_EQ(plugin.CallStatic<std::string>("answer", "first", true), "listener");
    // A thread of the Java side's own (in the JNI runtime, one the runtime did not create).
    EXPECT_EQ(plugin.CallStatic<std::string>("answerFromOwnThread", "second", false), "answered");
    EXPECT_EQ(listener->results, (std::vector<std::string>{"first|true", "second|false"}));
    EXPECT_EQ(listener->onTestThread, (std::vector<bool>{true, false}));

    // Once the C++ side is gone the Java side gets an exception, not a crash.
    listener->Disconnect();
    // Disconnect cuts the link although the shared_ptr still holds the object. The message names
    // the interface and the method that was called.
    const std::string gone = "java.lang.IllegalStateException: " + std::string(kListener) +
                             ".onResult: the native listener is gone";
    // tryAnswer catches the exception in Java and returns its text. answerFromOwnThread has to do
    // likewise, since an exception on another thread could not reach this caller.
    EXPECT_EQ(plugin.CallStatic<std::string>("tryAnswer", "third", true), gone);
    EXPECT_EQ(plugin.CallStatic<std::string>("answerFromOwnThread", "fourth", true), gone);

    EXPECT_EQ(this->rt.Record(), (std::vector<JavaCall>{
                                     {kPlugin, "listen", "proxy:" + std::string(kListener)},
                                     {kPlugin, "answer", "first, true"},
                                     {kPlugin, "answerFromOwnThread", "second, false"},
                                     {kPlugin, "tryAnswer", "third, true"},
                                     {kPlugin, "answerFromOwnThread", "fourth, true"},
                                 }));
}

TYPED_TEST(InteropSuite, ListenerFailuresReachJavaAsJavaExceptions) {
    class Failing : public JavaProxy {
    public:
        explicit Failing(bool java) : JavaProxy(kListener) {
            On("onResult", [java](const std::vector<JavaValue>&) -> JavaValue {
                // A JavaException thrown by a handler keeps its class and message when it reaches
                // Java.
                if (java) throw JavaException("java.lang.UnsupportedOperationException", "not now");
                // Other C++ exceptions arrive as java.lang.RuntimeException, their text prefixed
                // with interface and method. They have to be translated at this border, as a C++
                // exception cannot unwind through Java frames.
                throw std::runtime_error("boom");
            });
        }
    };
    JavaClass plugin(kPlugin);
    auto java = std::make_shared<Failing>(true), native = std::make_shared<Failing>(false);
    plugin.CallStatic("listen", java);
    EXPECT_EQ(plugin.CallStatic<std::string>("tryAnswer", "a", true),
              "java.lang.UnsupportedOperationException: not now");
    // Replaces the first listener, so the next answer comes from the other kind of failure.
    plugin.CallStatic("listen", native);
    EXPECT_EQ(plugin.CallStatic<std::string>("tryAnswer", "b", true),
              "java.lang.RuntimeException: " + std::string(kListener) + ".onResult: boom");
    // A failure in a call the Java side does not catch comes back to the caller.
    try {
        // answer does not catch, so the failure crosses twice: from the handler into Java, then
        // out to this caller as a JavaException. The original std::runtime_error type is lost on
        // the way; only its text remains.
        plugin.CallStatic<std::string>("answer", "c", true);
        ADD_FAILURE() << "no exception";
    } catch (const JavaException& e) {
        EXPECT_EQ(e.JavaClassName(), "java.lang.RuntimeException");
        EXPECT_EQ(e.Detail(), std::string(kListener) + ".onResult: boom");
    }
    // The plug-in's reference is static and would otherwise keep this listener's proxy alive into
    // later tests.
    plugin.CallStatic("forget");
}

TYPED_TEST(InteropSuite, ProxyReleasedWhenJavaLetsGo) {
    auto listener = std::make_shared<Listener>();
    JavaClass plugin(kPlugin);
    std::size_t earlier = 0;
    if constexpr (TestFixture::kJni) {
        // Unreachable proxies of earlier tests in this process go first; the
        // ones their Java objects still hold are counted from.
        plugin.CallStatic("forget");
        this->rt.CollectUntil([] { return JniAndroidRuntime::LiveProxyHandles() == 0; });
        // Read again instead of assumed to be 0: the collection above may give up while other Java
        // objects still hold proxies, and its result is ignored.
        earlier = JniAndroidRuntime::LiveProxyHandles();
    }
    plugin.CallStatic("listen", listener);
    plugin.CallStatic("listen", listener);  // the same Java proxy again
    // One count for the local variable and one for the Java side. Passing the listener twice must
    // not add a third.
    EXPECT_EQ(listener.use_count(), 2);     // the Java side keeps it
    plugin.CallStatic("forget");
    if constexpr (TestFixture::kJni) {
        // Exactly one more handle, although the listener was passed twice. forget alone does not
        // release it; that takes a collection.
        EXPECT_EQ(JniAndroidRuntime::LiveProxyHandles(), earlier + 1);
        // The collector finds the Java proxy unreachable; its native handle is released.
        EXPECT_TRUE(this->rt.CollectUntil([&] { return JniAndroidRuntime::LiveProxyHandles() <= earlier; }));
    }
    // (The simulation drops its reference at once: it has no collector.)
    EXPECT_EQ(listener.use_count(), 1);
    // Passed again, the proxy answers as before.
    plugin.CallStatic("listen", listener);
    // With the previous Java proxy released, the same C++ object has to be wrapped afresh, and its
    // handlers must still be in place.
    EXPECT_EQ(plugin.CallStatic<std::string>("answer", "again", true), "listener");
    EXPECT_EQ(listener->results, std::vector<std::string>{"again|true"});
}

TYPED_TEST(InteropSuite, JavaThreadsReachScriptsThroughTheMessageChannel) {
    std::vector<std::pair<std::string, bool>> received;
    // Messages are addressed by text, so the object name and the handler name here must match the
    // two strings passed to sendFromOwnThread.
    auto* receiver = this->h->CreateSceneObject("Receiver")->template AddComponent<platform::engine::Behaviour>();
    receiver->RegisterMessageHandler("OnResult", [&](const std::string& text) {
        received.push_back({text, main_thread::IsMainThread()});
    });
    const std::string text = "id-42 \xF0\x9F\x98\x80";
    JavaClass(kPlugin).CallStatic("sendFromOwnThread", "Receiver", "OnResult", text);
    EXPECT_TRUE(received.empty());  // posted to the main thread
    // A single Dispatch without waiting is enough only because the message has been posted by the
    // time sendFromOwnThread returns. The handler then runs on this thread, which is what the true
    // in the expected pair confirms.
    main_thread::Queue().Dispatch();
    EXPECT_EQ(received, (std::vector<std::pair<std::string, bool>>{{text, true}}));
}

TYPED_TEST(InteropSuite, PackageManagerAnswersLaunchIntentsOfInstalledPackages) {
    this->rt.InstallPackage("com.example.friend");
    // The activity comes from a static field, and field reads leave no entry, so the record starts
    // with getPackageManager.
    JavaObject activity = JavaClass("com.velmora.player.GamePlayer").GetStatic<JavaObject>("currentActivity");
    JavaObject pm = activity.Call<JavaObject>("getPackageManager");
    JavaObject intent = pm.Call<JavaObject>("getLaunchIntentForPackage", "com.example.friend");
    // Asserted rather than expected, because the next line calls a method on the intent.
    ASSERT_FALSE(intent.IsNull());
    EXPECT_EQ(intent.Call<std::string>("getPackage"), "com.example.friend");
    // An unknown package is answered with a null object, not with an exception.
    EXPECT_TRUE(pm.Call<JavaObject>("getLaunchIntentForPackage", "com.example.stranger").IsNull());
    // The application's own package has a launch intent without having been installed by the test.
    const std::string own = activity.Call<std::string>("getPackageName");
    EXPECT_FALSE(pm.Call<JavaObject>("getLaunchIntentForPackage", own).IsNull());
    EXPECT_EQ(this->rt.Record(),
              (std::vector<JavaCall>{
                  {"android.app.Activity", "getPackageManager", ""},
                  {"android.content.pm.PackageManager", "getLaunchIntentForPackage", "com.example.friend"},
                  {"android.content.Intent", "getPackage", ""},
                  {"android.content.pm.PackageManager", "getLaunchIntentForPackage", "com.example.stranger"},
                  {"android.app.Activity", "getPackageName", ""},
                  {"android.content.pm.PackageManager", "getLaunchIntentForPackage", own},
              }));
}

TYPED_TEST(InteropSuite, CallsFromThreadsOfTheirOwn) {
    // Atomic because all four threads add to it. The threads only count, and the verdict is given
    // on the test thread after they have ended.
    std::atomic<int> good{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&good, t] {
            // Classes resolve through the application's loader on any thread.
            JavaClass plugin(kPlugin);
            // Each thread sends numbers of its own: thread 2 sends 2000 to 2099, thread 3 sends
            // 3000 to 3099. An answer that reached the wrong thread would not match and would be
            // missing from the total.
            for (int i = 0; i < 100; ++i)
                if (plugin.CallStatic<std::int64_t>("echoLong", std::int64_t{t * 1000 + i}) == t * 1000 + i) ++good;
        });
    // Joining comes first because a thread is detached only when it ends; the attachment count
    // below would otherwise depend on timing. It also makes 4 * 100 = 400 a final number.
    for (auto& t : threads) t.join();
    EXPECT_EQ(good.load(), 400);
    if constexpr (TestFixture::kJni) {
        // Each thread was attached on its first call and detached when it ended.
        EXPECT_EQ(JniAndroidRuntime::AttachedThreads(), 0u);
    }
}

}  // namespace
