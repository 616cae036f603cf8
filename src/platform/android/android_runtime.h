#pragma once
// The Android side as the rest of the system sees it: Java classes by name
// and the native-to-script message channel. JavaClass, JavaObject and
// JavaProxy reach Android only through the current runtime.
//
// Two runtimes implement it: SimulatedAndroidRuntime (platform/android_sim,
// tests, apps and the simulator) and JniAndroidRuntime (platform/android_jni,
// a real Java virtual machine: installed from JNI_OnLoad on a device, see
// docs/architecture.md). Every call reaches the runtime with its JNI
// signature (java_signature.h). Install a runtime once at start-up with
// AndroidRuntime::SetCurrent.
#include <memory>
#include <string>

#include <velmora/platform/android/java_class.h>

namespace velmora::platform::android {

class AndroidRuntime {
public:
    virtual ~AndroidRuntime();

    // The runtime in use; raises InvalidOperationException when none is set.
    static AndroidRuntime& Current();
    static AndroidRuntime* CurrentOrNull();
    // Any thread. A runtime that goes away while current unsets itself.
    static void SetCurrent(AndroidRuntime* runtime);

    virtual std::string Name() const = 0;

    // Raises a JavaException ("java.lang.ClassNotFoundException: <name>")
    // for a class the runtime cannot find.
    virtual std::shared_ptr<JavaClassRef> FindClass(const std::string& className) = 0;

    // The native-to-script channel: the Android side names a scene object and
    // a handler and passes one text. Any thread; the handler runs on the
    // engine's main thread (at once when called there, otherwise posted).
    // The default hands it to the current engine's SendMessage.
    virtual void SendMessageToScript(const std::string& objectName, const std::string& method, const std::string& text);
};

}  // namespace velmora::platform::android
