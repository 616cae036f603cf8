/*
 * Drives the simulated Java runtime through the calls a bridge makes and checks results, failures,
 * the call log, signatures and open handles. A call goes to a method defined on a simulated class,
 * or to a script that replaces it. Later answers are queued as deliveries, which come due as
 * frames pass and run on the main or the background thread. A listener proxy passes its answer on
 * as a message to a scene object, which receives it on the main thread. Where options or lifetime
 * matter, a test builds its own harness and runtime instead of using the fixture.
 */
#include <velmora/platform/android_sim/simulated_android_runtime.h>

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>
#include <vector>

#include "engine_harness.h"
#include <velmora/platform/android/java_proxy.h>
#include <velmora/platform/android_sim/simulated_class_catalogue.h>
#include <velmora/support/main_thread.h>

using namespace velmora;
using namespace velmora::platform::android;
using namespace velmora::platform::android_sim;
using velmora::testing::EngineHarness;

namespace {

// A listener that forwards its one callback to a scene object through the
// message channel, as the bridges' proxies do.
class ResultListener : public JavaProxy {
public:
    // The interface name given here is also how the log shows the object, with "proxy:" in front.
    ResultListener() : JavaProxy("com.velmora.test.listener.ResultListener") {
        On("onResult", [this](const std::vector<JavaValue>& args) {
            // The thread is noted before the message is sent, because the message itself is
            // dispatched on the main thread and would no longer show where the callback ran.
            calledOnMain = main_thread::IsMainThread();
            // Both arguments are joined into one text, since a message carries a single string:
            // "id-42" and true become "id-42|true". The at() calls throw if the Java side passes
            // too few arguments.
            AndroidRuntime::Current().SendMessageToScript("Receiver", "OnResult",
                                                          args.at(0).As<std::string>() + "|" + args.at(1).ToString());
            return JavaValue();
        });
    }
    // Written on whichever thread delivers the answer and read by the test, hence atomic. It
    // starts as true, so the false seen by the background test can only come from the callback.
    std::atomic<bool> calledOnMain{true};
};

// The device side of a fetcher plug-in: "fetch"(listener) answers later.
void DefineFetcher(SimulatedAndroidRuntime& rt, Delivery delivery) {
    // Calling this again for the same class puts the new delivery in force, which the test with
    // several deliveries relies on in its loop.
    auto& cls = rt.DefineClass("com.velmora.test.Fetcher");
    cls.DefineStaticMethod("fetch", [delivery](SimulatedCall& call) {
        call.ExpectArgs(1);
        // The answer comes after fetch has returned, so the listener is retained beyond the call.
        // The lambda copies that handle and holds it until the callback has run.
        JavaObject listener = call.RetainArg(0);
        call.Later(delivery, [listener] { listener.Call<void>("onResult", "id-42", true); });
        return JavaValue();
    });
}

// Shared setup with a current runtime and a scene object that collects messages. The object and
// message names must match those ResultListener sends to, or nothing arrives in received.
struct Fixture : ::testing::Test {
    EngineHarness h;
    SimulatedAndroidRuntime rt;
    std::vector<std::pair<std::string, bool>> received;
    void SetUp() override {
        AndroidRuntime::SetCurrent(&rt);
        auto* receiver = h->CreateSceneObject("Receiver")->AddComponent<platform::engine::Behaviour>();
        receiver->RegisterMessageHandler("OnResult", [this](const std::string& text) {
            // Each message is stored with whether it arrived on the main thread, so a test can
            // check both the text and the thread.
            received.push_back({text, main_thread::IsMainThread()});
        });
    }
};

using SimulatedRuntimeTest = Fixture;

TEST_F(SimulatedRuntimeTest, ListenerAnsweredOnBackgroundThreadReachesMainThroughMessageChannel) {
    // Two frames have to pass before the work is handed to the background thread, and the callback
    // then runs there.
    DefineFetcher(rt, Delivery::AfterFrames(2).OnBackgroundThread());
    auto listener = std::make_shared<ResultListener>();
    {
        JavaClass fetcher("com.velmora.test.Fetcher");
        fetcher.CallStatic<void>("fetch", listener);
    }  // the caller's handles are gone; the Java side keeps its listener

    h.Frames(1);
    // Waiting after the first frame rules out a callback that was handed over too early and is
    // merely slow to finish.
    rt.WaitForBackgroundThread();
    EXPECT_TRUE(received.empty());
    h->Step();  // frame 2: handed to the background thread
    rt.WaitForBackgroundThread();
    EXPECT_FALSE(listener->calledOnMain.load());
    EXPECT_TRUE(received.empty());  // posted, not yet dispatched
    // The background thread only queued the message. Dispatching the queue here, on the test's own
    // thread, is what runs the receiver.
    main_thread::Queue().Dispatch();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0], (std::pair<std::string, bool>{"id-42|true", true}));

    // One answer leaves three entries in order: the call into the plug-in, the callback into the
    // proxy and the message to the scene object.
    EXPECT_EQ(rt.CallLog(), (std::vector<JavaCall>{
                                {"com.velmora.test.Fetcher", "fetch", "proxy:com.velmora.test.listener.ResultListener"},
                                {"proxy:com.velmora.test.listener.ResultListener", "onResult", "id-42, true"},
                                {"script:Receiver", "OnResult", "id-42|true"},
                            }));
    // The listener handle retained for the delivery is released as well once the callback is done.
    EXPECT_EQ(rt.OpenHandleCount(), 0u);
}

// backgroundBetweenFrames: background work handed over during a frame waits
// for WaitForBackgroundThread, which also runs what that work hands over, so
// its answer reaches the next frame however quick the work is.
TEST(SimulatedRuntimeFramesTest, BackgroundWorkWaitsForTheNextFrameBoundary) {
    EngineHarness h;
    SimulatedAndroidRuntime::Options options;
    options.backgroundBetweenFrames = true;
    SimulatedAndroidRuntime rt(options);
    AndroidRuntime::SetCurrent(&rt);
    // Incremented on the background thread and read on the test's thread, so it has to be atomic.
    std::atomic<int> ran{0};
    rt.Deliver(Delivery::Soon().OnBackgroundThread(), [&] {
        ++ran;
        // Work handed over from within background work. Both lambdas capture locals by reference,
        // which holds because the wait below runs them before the test ends.
        rt.Deliver(Delivery::Soon().OnBackgroundThread(), [&] { ++ran; });
    });
    h.Frames(3);
    EXPECT_EQ(ran.load(), 0) << "held while frames run";
    rt.WaitForBackgroundThread();
    // A single wait runs the outer work and the work it handed over, hence 2 and not 1.
    EXPECT_EQ(ran.load(), 2);
    // The runtime is a local of this test, so it is no longer current by the time it is destroyed.
    AndroidRuntime::SetCurrent(nullptr);
}

TEST_F(SimulatedRuntimeTest, MainThreadDeliveryWaitsFramesOrSeconds) {
    struct Case {
        Delivery delivery;
        int framesBefore;  // frames (1/60 s) that pass without an answer
    };
    // Even Soon needs one frame, so it has 0 silent frames and answers in the first.
    // AfterFrames(3) stays silent for 2 and answers in the third. For 0.1 s, five frames make only
    // 5/60 = 0.083 s, and the sixth reaches 6/60 = 0.1 s.
    const Case cases[] = {
        {Delivery::Soon(), 0},
        {Delivery::AfterFrames(3), 2},
        {Delivery::AfterSeconds(0.1), 5},  // due in the 6th frame (0.1 s)
    };
    for (const auto& c : cases) {
        // The cases share one receiver, so the previous answer has to go before the new one is
        // counted.
        received.clear();
        DefineFetcher(rt, c.delivery);
        auto listener = std::make_shared<ResultListener>();
        JavaClass("com.velmora.test.Fetcher").CallStatic("fetch", listener);
        EXPECT_TRUE(received.empty()) << "an answer never arrives inside the call";
        for (int i = 0; i < c.framesBefore; ++i) h.Frames(1);
        EXPECT_TRUE(received.empty()) << c.framesBefore;
        h.Frames(1);
        ASSERT_EQ(received.size(), 1u) << c.framesBefore;
        EXPECT_TRUE(received[0].second);
        EXPECT_TRUE(listener->calledOnMain.load());
    }
}

TEST_F(SimulatedRuntimeTest, ScriptedAnswerFailureAndOriginal) {
    auto& cls = rt.DefineClass("com.velmora.test.Info");
    // The original answer, 3, differs from each scripted answer below, so every result tells which
    // implementation ran.
    cls.DefineStaticMethod("version", [](SimulatedCall&) { return JavaValue(3); });

    JavaClass info("com.velmora.test.Info");
    EXPECT_EQ(info.CallStatic<int>("version"), 3);

    // A script takes precedence over the defined method without removing it.
    rt.Script("com.velmora.test.Info", "version", SimulatedAndroidRuntime::Answer(7));
    EXPECT_EQ(info.CallStatic<int>("version"), 7);

    // CallOriginal reaches the defined method and not the script set before: 3 * 10 = 30, where
    // the earlier script would have given 70.
    rt.Script("com.velmora.test.Info", "version",
              [](SimulatedCall& call) { return JavaValue(call.CallOriginal().As<int>() * 10); });
    EXPECT_EQ(info.CallStatic<int>("version"), 30);

    rt.Script("com.velmora.test.Info", "version",
              SimulatedAndroidRuntime::Fail("java.lang.SecurityException", "not allowed"));
    try {
        info.CallStatic<int>("version");
        FAIL() << "no exception";
    } catch (const JavaException& e) {
        EXPECT_EQ(e.JavaClassName(), "java.lang.SecurityException");
        // The text joins the Java class name, the message and a line naming the method that
        // failed.
        EXPECT_EQ(std::string(e.what()),
                  "java.lang.SecurityException: not allowed\n  at com.velmora.test.Info.version");
        // A JavaException can also be caught as the engine's general exception type.
        EXPECT_TRUE(dynamic_cast<const velmora::Exception*>(&e));
    }

    // Clearing the script brings the defined method back, so the answer is 3 again.
    rt.ClearScript("com.velmora.test.Info", "version");
    EXPECT_EQ(info.CallStatic<int>("version"), 3);
    // A class that is only scripted exists for its scripted calls.
    rt.Script("com.velmora.test.OnlyScripted", "ping", SimulatedAndroidRuntime::Answer("pong"));
    EXPECT_EQ(JavaClass("com.velmora.test.OnlyScripted").CallStatic<std::string>("ping"), "pong");
}

TEST_F(SimulatedRuntimeTest, UnknownMembersAndMisuseFailAsJavaExceptions) {
    auto& cls = rt.DefineClass("com.x.Y");
    // Defined without a signature, so the argument is checked only when the handler asks for it as
    // a string.
    cls.DefineStaticMethod("name", [](SimulatedCall& call) {
        call.ExpectArgs(1);
        return JavaValue(call.Arg<std::string>(0));
    });
    cls.DefineStaticMethod("nothing", [](SimulatedCall&) { return JavaValue(); });
    JavaClass y("com.x.Y");

    struct Case {
        std::function<void()> call;
        std::string message;
    };
    // Missing members are reported with the signature the caller asked for: CallStatic without a
    // result type means void, hence "method()V", and GetStatic<int> gives "field I". New looks for
    // "<init>". The wrong argument to "name" is reported by its type, as "name(int)".
    const Case cases[] = {
        {[] { JavaClass("com.x.Missing"); }, "java.lang.ClassNotFoundException: com.x.Missing"},
        {[&] { y.CallStatic("method"); }, "java.lang.NoSuchMethodError: com.x.Y.method()V"},
        {[&] { y.GetStatic<int>("field"); }, "java.lang.NoSuchFieldError: com.x.Y.field I"},
        {[&] { y.New(); }, "java.lang.NoSuchMethodError: com.x.Y.<init>()V"},
        {[&] { y.CallStatic("name", 5); }, "java.lang.NoSuchMethodError: com.x.Y.name(int)"},
        // JNI would find no "name" returning int.
        {[&] { y.CallStatic<int>("name", "a"); }, "java.lang.NoSuchMethodError: com.x.Y.name(Ljava/lang/String;)I"},
        {[&] { y.CallStatic<JavaObject>("nothing").Call("toString"); },
         "java.lang.NullPointerException: Attempt to use 'toString' on a null object reference"},
        {[] {
             JavaObject locale = JavaClass("java.util.Locale").CallStatic<JavaObject>("getDefault");
             JavaObject copy = locale;
             // Copies share one Java handle, so disposing one of them makes the other unusable
             // too.
             locale.Dispose();
             copy.Call<std::string>("getLanguage");
         },
         "java.lang.NullPointerException: java.util.Locale.getLanguage used through a released handle"},
        {[] {
             JavaClass locale("java.util.Locale");
             // Class handles follow the same rule as object handles: a call after Dispose fails
             // and does not look the class up again.
             locale.Dispose();
             locale.CallStatic("getDefault");
         },
         "java.lang.NullPointerException: java.util.Locale.getDefault used through a released handle"},
    };
    for (const auto& c : cases) {
        try {
            c.call();
            // ADD_FAILURE records the problem and goes on, so one case that does not throw does
            // not hide the remaining ones.
            ADD_FAILURE() << "no exception for " << c.message;
        } catch (const JavaException& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
    // Null strings: "" through std::string, nothing through std::optional.
    EXPECT_EQ(y.CallStatic<std::string>("nothing"), "");
    EXPECT_EQ(y.CallStatic<std::optional<std::string>>("nothing"), std::nullopt);
}

TEST_F(SimulatedRuntimeTest, CallLogRecordsCallsFieldsAndConstructorsWithTypedArguments) {
    auto& cls = rt.DefineClass("com.velmora.test.Recorder");
    // Without a declared signature the method takes whatever it is given, so one name can record
    // many argument types.
    cls.DefineStaticMethod("take", [](SimulatedCall&) { return JavaValue(); });
    JavaClass recorder("com.velmora.test.Recorder");
    // One argument of each kind. The log text keeps the number types apart: 5 is an int, 3600L a
    // long, 1.5f a float and 2.0 a double.
    recorder.CallStatic("take", "text", 5, std::int64_t{3600}, 1.5f, 2.0, false, nullptr,
                        std::vector<std::string>{"a", "b"}, JavaByteArray(3));
    JavaObject bundle = JavaClass("android.os.Bundle").New();
    bundle.Call("putInt", "level", 3);
    // An object argument is logged by its contents, so the bundle shows the level put just before.
    recorder.CallStatic("take", bundle);
    JavaObject activity = JavaClass(kPlayerClassName).GetStatic<JavaObject>("currentActivity");

    // A constructor is logged as "<init>" and a field read as "get:" with the field name. Defining
    // a class and looking it up by name leave no entry.
    EXPECT_EQ(rt.CallLog(),
              (std::vector<JavaCall>{
                  {"com.velmora.test.Recorder", "take", "text, 5, 3600L, 1.5f, 2.0, false, null, [a, b], byte[3]"},
                  {"android.os.Bundle", "<init>", ""},
                  {"android.os.Bundle", "putInt", "level, 3"},
                  {"com.velmora.test.Recorder", "take", "Bundle[{level=3}]"},
                  {kPlayerClassName, "get:currentActivity", ""},
              }));
    EXPECT_EQ(rt.CallLog("android.os.Bundle").size(), 2u);
    EXPECT_EQ(rt.OpenHandleCount(), 3u);  // recorder, bundle, activity; the temporary class handles are released

    std::vector<std::string> signatures;
    for (const auto& call : rt.CallLog()) signatures.push_back(call.signature);
    // The signatures are in log order. Null and objects of unnamed class appear as "L*;", and a
    // field read has only its type, without parentheses.
    EXPECT_EQ(signatures, (std::vector<std::string>{
                              "(Ljava/lang/String;IJFDZL*;[Ljava/lang/String;[B)V",
                              "()V",
                              "(Ljava/lang/String;I)V",
                              "(L*;)V",
                              "L*;",
                          }));
}

TEST_F(SimulatedRuntimeTest, SignaturesComeFromResultTypeAndArgumentsAndAreChecked) {
    auto& cls = rt.DefineClass("com.x.Typed");
    // With a declared signature, the result type and arguments of a call are compared with it, so
    // asking for a long or passing an int is refused below.
    cls.DefineStaticMethod("length", "(Ljava/lang/String;)I", [](SimulatedCall& call) {
        return JavaValue(static_cast<int>(call.Arg<std::string>(0).size()));
    });
    cls.DefineStaticMethod("keep", "(Landroid/os/Bundle;Lcom/x/Listener;)V",
                           [](SimulatedCall&) { return JavaValue(); });
    // No signature is declared here, so the result asked for is checked against the int the method
    // returns.
    cls.DefineStaticMethod("count", [](SimulatedCall&) { return JavaValue(std::int32_t{3}); });
    JavaClass typed("com.x.Typed");
    JavaObject bundle = JavaClass("android.os.Bundle").New();

    EXPECT_EQ(typed.CallStatic<int>("length", "four"), 4);
    // Unnamed objects and nulls fit any reference parameter; named ones must match.
    typed.CallStatic("keep", bundle, nullptr);
    // Naming the classes replaces the "L*;" placeholders, so the logged signature is the full one.
    typed.CallStatic("keep", JavaArg::Object("android.os.Bundle", bundle), JavaArg::Null("com.x.Listener"));
    EXPECT_EQ(rt.CallLog().back().signature, "(Landroid/os/Bundle;Lcom/x/Listener;)V");
    // JavaMember names an object result's class.
    JavaObject locale =
        JavaClass("java.util.Locale").CallStatic<JavaObject>(JavaMember("getDefault").Returning("java.util.Locale"));
    EXPECT_EQ(rt.CallLog().back().signature, "()Ljava/util/Locale;");
    // Asking for a JavaValue accepts whatever type comes back, so it works where asking for a long
    // or void fails.
    EXPECT_EQ(typed.CallStatic<JavaValue>("count"), JavaValue(3));

    // Each text is the class and member followed by the signature built from the call, not the
    // declared one. The unnamed null in the "keep" case still appears as "L*;" beside the named
    // Parcel.
    const std::pair<std::function<void()>, std::string> refused[] = {
        {[&] { typed.CallStatic<std::int64_t>("length", "x"); }, "com.x.Typed.length(Ljava/lang/String;)J"},
        {[&] { typed.CallStatic<int>("length", 5); }, "com.x.Typed.length(I)I"},
        {[&] { typed.CallStatic("keep", JavaArg::Object("android.os.Parcel", bundle), nullptr); },
         "com.x.Typed.keep(Landroid/os/Parcel;L*;)V"},
        {[&] { typed.CallStatic<std::int64_t>("count"); }, "com.x.Typed.count()J"},
        {[&] { typed.CallStatic<void>("count"); }, "com.x.Typed.count()V"},
    };
    for (const auto& [call, detail] : refused) {
        try {
            call();
            ADD_FAILURE() << "accepted " << detail;
        } catch (const JavaException& e) {
            EXPECT_EQ(e.JavaClassName(), "java.lang.NoSuchMethodError");
            EXPECT_EQ(e.Detail(), detail);
        }
    }
    // A value that cannot be of the named class is refused before any call.
    const std::size_t calls = rt.CallLog().size();
    EXPECT_THROW(typed.CallStatic("keep", JavaArg::Typed("android.os.Bundle", 5), nullptr), ArgumentException);
    EXPECT_THROW(JavaArg::Typed("android.os.Bundle", "text"), ArgumentException);
    // "int" is a primitive type and cannot be null, so it is refused as the class of a null
    // argument.
    EXPECT_THROW(JavaArg::Null("int"), ArgumentException);
    EXPECT_EQ(rt.CallLog().size(), calls);
}

TEST(JavaSignatureText, DescriptorsOfClassNames) {
    // Plain names, primitives, arrays, nested classes and the short form "String" are converted,
    // while text that already is a descriptor passes through unchanged.
    const std::pair<const char*, const char*> cases[] = {
        {"android.os.Bundle", "Landroid/os/Bundle;"},
        {"int", "I"},
        {"byte[]", "[B"},
        {"String", "Ljava/lang/String;"},
        {"a.B$C", "La/B$C;"},
        {"java.lang.String[][]", "[[Ljava/lang/String;"},
        {"[I", "[I"},
        {"Lx/Y;", "Lx/Y;"},
    };
    for (const auto& [name, d] : cases) {
        EXPECT_EQ(DescriptorOfClass(name), d);
        // The way back gives the full class name, so it is checked only where the input was one.
        // "String" would come back as java.lang.String, and inputs that already are descriptors
        // would come back as class names.
        if (std::string(name) != "String" && name[0] != '[' && name[0] != 'L') {
            EXPECT_EQ(ClassOfDescriptor(d), name);
        }
    }
    // The first signature is the caller's, the second the declared one. "L*;" fits any reference,
    // arrays included, and a bare "*" fits any result, even a primitive such as J.
    EXPECT_TRUE(SignatureFits("(L*;I)V", "(Landroid/os/Bundle;I)V"));
    EXPECT_TRUE(SignatureFits("(L*;)L*;", "([B)Ljava/io/InputStream;"));
    EXPECT_TRUE(SignatureFits("()*", "()J"));
    // The refusals cover a reference against a primitive, a different number of parameters and a
    // different result type.
    EXPECT_FALSE(SignatureFits("(L*;)V", "(I)V"));
    EXPECT_FALSE(SignatureFits("(I)V", "(II)V"));
    EXPECT_FALSE(SignatureFits("(L*;)V", "(Ljava/lang/String;)I"));
}

TEST(SimulatedRuntimeSetup, RegistrationIsLoggedAndCatalogueClassesAreInstalled) {
    EngineHarness h;
    // Registered before the runtime is constructed, so that the new runtime installs the class
    // from the catalogue.
    RegisterSimulatedClass("com.velmora.test.FromCatalogue", [](SimulatedAndroidRuntime&) {
        auto cls = std::make_shared<SimulatedJavaClass>("com.velmora.test.FromCatalogue");
        cls->DefineStaticMethod("hello", [](SimulatedCall&) { return JavaValue("hi"); });
        return cls;
    });
    SimulatedAndroidRuntime rt;
    // No runtime is current yet, so the class is looked up in one named explicitly.
    EXPECT_EQ(JavaClass(rt, "com.velmora.test.FromCatalogue").CallStatic<std::string>("hello"), "hi");
    // One console line per class is expected, for the class registered here and for java.net.URL,
    // which this test does not register.
    EXPECT_EQ(h->GetConsole().Find("com.velmora.test.FromCatalogue is simulated").size(), 1u);
    EXPECT_EQ(h->GetConsole().Find("java.net.URL is simulated").size(), 1u);

    // Without a current runtime the interop says so.
    EXPECT_THROW(JavaClass("java.util.Locale"), InvalidOperationException);
    AndroidRuntime::SetCurrent(&rt);
    EXPECT_NO_THROW(JavaClass("java.util.Locale"));
}

TEST(SimulatedRuntimeSetup, PendingDeliveriesAreDroppedWhenTheRuntimeGoes) {
    EngineHarness h;
    int calls = 0;
    {
        SimulatedAndroidRuntime rt;
        // Due in the second frame, but the runtime is destroyed after the first, so only the other
        // delivery runs.
        rt.Deliver(Delivery::AfterFrames(2), [&] { ++calls; });
        rt.Deliver(Delivery::Soon(), [&] { ++calls; });
        h.Frames(1);
        EXPECT_EQ(calls, 1);
    }
    // Three more frames go well past the time the dropped delivery was due. Had it survived its
    // runtime, calls would be 2.
    h.Frames(3);
    EXPECT_EQ(calls, 1);
}

TEST(SimulatedRuntimeSetup, FailingCallbackIsReportedNotSwallowed) {
    EngineHarness h;
    SimulatedAndroidRuntime rt;
    // The exception does not escape from the frame that runs the callback. It ends up in the
    // console, with both the general notice and its own message.
    rt.Deliver(Delivery::Soon(), [] { throw JavaException("java.lang.IllegalStateException", "boom"); });
    h.Frames(1);
    EXPECT_EQ(h->GetConsole().Find("a delivered callback failed").size(), 1u);
    EXPECT_EQ(h->GetConsole().Find("boom").size(), 1u);
}

}  // namespace
