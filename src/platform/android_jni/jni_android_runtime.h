#pragma once
// The Android runtime of a device: Java reached through JNI.
//
// - On a device the game's native library hands its JavaVM to
//   InstallFromOnLoad from JNI_OnLoad; the loading thread's class loader (the
//   application's, which sees the plug-in classes) is kept and every class is
//   resolved through it, from any thread.
// - On the desktop CreateDesktop starts the process's virtual machine (one per
//   process: a later call reuses it) with a class path holding the project's
//   Java classes (velmora-interop.jar).
// - Method and field IDs are looked up once per class, name and signature and
//   cached. A signature whose object parameters or object result name no class
//   (kAnyObject) is resolved once by reflection (com.velmora.interop.Members),
//   with the classes of the arguments, and cached as well.
// - Strings cross as UTF-16 (NewString / GetStringChars), so NUL characters
//   and text outside the Basic Multilingual Plane survive; modified UTF-8 is
//   never used. Ill-formed UTF-8 from C++ and unpaired surrogates from Java
//   become U+FFFD.
// - Objects are global references owned by the JavaObject handle and deleted
//   exactly once; every call runs in its own local frame, so no local
//   reference outlives the call.
// - A pending Java exception becomes a JavaException with the exception's
//   class and message and is cleared.
// - A thread is attached on its first call and detached when it ends.
// - A JavaProxy passed to Java becomes a java.lang.reflect.Proxy whose handler
//   (com.velmora.interop.NativeInvocationHandler) calls the C++ proxy on the
//   thread Java calls from. The Java proxy keeps the C++ proxy until the
//   collector finds the Java proxy unreachable; then its native handle is
//   released (on the handler's release thread). Passing the same C++ proxy
//   again hands Java the same Java proxy. After JavaProxy::Disconnect a call
//   raises java.lang.IllegalStateException in Java.
// - com.velmora.interop.MessageChannel.sendMessage reaches SendMessageToScript
//   of the runtime installed last.
#include <jni.h>

#include <memory>
#include <string>
#include <vector>

#include <velmora/platform/android/android_runtime.h>

namespace velmora::platform::android_jni {

class JniAndroidRuntime final : public android::AndroidRuntime {
public:
    struct DesktopOptions {
        std::string jvmLibrary;              // path of libjvm.so
        std::vector<std::string> classPath;  // jars and folders
        std::vector<std::string> vmOptions;  // e.g. "-Xcheck:jni"
    };

    // From JNI_OnLoad (on the loading thread): makes the process's runtime
    // once and sets it current. Returns it.
    static JniAndroidRuntime& InstallFromOnLoad(JavaVM* vm);
    // Starts (or reuses) the process's virtual machine. The options of the
    // first call hold for the rest of the process.
    static std::unique_ptr<JniAndroidRuntime> CreateDesktop(const DesktopOptions& options);

    // Around a VM and a class loader (nullptr: the system class loader). The
    // calling thread is attached if needed. Raises a JavaException when the
    // project's Java classes are not found through the loader.
    JniAndroidRuntime(JavaVM* vm, jobject classLoader);
    ~JniAndroidRuntime() override;
    JniAndroidRuntime(const JniAndroidRuntime&) = delete;
    JniAndroidRuntime& operator=(const JniAndroidRuntime&) = delete;

    std::string Name() const override { return "JniAndroidRuntime"; }
    std::shared_ptr<android::JavaClassRef> FindClass(const std::string& className) override;

    JavaVM* Vm() const;
    // The calling thread's environment; attaches the thread on first use.
    static JNIEnv* Env();

    // A handle owning a new global reference to `object` (null for nullptr).
    android::JavaObject Wrap(jobject object);
    // The object behind a handle of this runtime (borrowed; valid while the
    // handle is), nullptr for null and for handles of other runtimes.
    static jobject Unwrap(const android::JavaObject& object);

    // Native proxy handles Java still holds.
    static std::size_t LiveProxyHandles();
    // Threads this runtime attached and that have not ended yet.
    static std::size_t AttachedThreads();
};

}  // namespace velmora::platform::android_jni
