#pragma once
// The Android side as the rest of the system sees it: Java classes by name
// and the native-to-script message channel. JavaClass, JavaObject and
// JavaProxy reach Android only through the current runtime.
//
// On this machine the runtime is SimulatedAndroidRuntime. A device build
// plugs in a JNI-backed runtime the same way: a subclass whose FindClass
// answers a JavaClassRef around a global jclass reference (FindClass through
// the application's class loader, so plug-in classes resolve), whose object
// references hold global jobject references and release them with
// DeleteGlobalRef, which converts JavaValue to and from jvalue by the method
// signature built from the argument types, hands each JavaProxy to Java as a
// java.lang.reflect.Proxy whose invocation handler calls back into native
// code (JavaObjectRef::Proxy() tells proxies apart), turns a pending Java
// exception into a JavaException with the exception's class and message, and
// attaches calling threads to the VM. Its SendMessageToScript is the entry
// point that the Java side's message call reaches. Install it once at start-up
// with AndroidRuntime::SetCurrent.
#include <memory>
#include <string>

#include "platform/android/java_class.h"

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
    virtual void SendMessageToScript(const std::string& objectName, const std::string& method,
                                     const std::string& text);
};

}  // namespace velmora::platform::android
