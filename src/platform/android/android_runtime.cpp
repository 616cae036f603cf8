/*
 * Holds the process-wide Android runtime pointer and wraps Java classes for calls from C++. A
 * JavaClass finds its class through a runtime when constructed, then forwards static calls, field
 * reads and construction to that reference. Each of these first checks that the handle is not
 * released, and adds the class and member name to a JavaException on its way out.
 */
#include <velmora/platform/android/android_runtime.h>

#include <atomic>

#include <velmora/platform/engine/console.h>
#include <velmora/platform/engine/engine.h>

namespace velmora::platform::android {
namespace {
// Not owning: whoever calls SetCurrent keeps the runtime alive while it is in use.
std::atomic<AndroidRuntime*> current{nullptr};
}

AndroidRuntime::~AndroidRuntime() {
    AndroidRuntime* self = this;
    // Clears the pointer only if it still refers to this object, so destroying an old runtime
    // after a new one was set leaves the new one in place. The local copy is needed because a
    // failed exchange overwrites its first argument.
    current.compare_exchange_strong(self, nullptr);
}

AndroidRuntime& AndroidRuntime::Current() {
    AndroidRuntime* runtime = current.load();
    if (!runtime) throw InvalidOperationException("No Android runtime is set (AndroidRuntime::SetCurrent).");
    return *runtime;
}

AndroidRuntime* AndroidRuntime::CurrentOrNull() { return current.load(); }

void AndroidRuntime::SetCurrent(AndroidRuntime* runtime) { current.store(runtime); }

void AndroidRuntime::SendMessageToScript(const std::string& objectName, const std::string& method,
                                         const std::string& text) {
    engine::Engine* engine = engine::Engine::Instance();
    if (!engine) {
        engine::debug::LogError("AndroidRuntime :: no engine to deliver " + method + " to '" + objectName + "'");
        return;
    }
    // Without an engine the message is logged and dropped, not queued for later.
    engine->SendMessage(objectName, method, text);
}

JavaClass::JavaClass(const std::string& className) : JavaClass(AndroidRuntime::Current(), className) {}

JavaClass::JavaClass(AndroidRuntime& runtime, const std::string& className)
    : name_(className), ref_(runtime.FindClass(className)) {
    // A class that is not found fails here, so the other methods can use ref_ without a null
    // check.
    if (!ref_) throw JavaException("java.lang.ClassNotFoundException", className);
}

void JavaClass::CheckUsable(std::string_view member) const {
    if (ref_->IsReleased())
        throw JavaException("java.lang.NullPointerException",
                            name_ + "." + std::string(member) + " used through a released handle");
}

JavaValue JavaClass::CallStaticValue(std::string_view method, JavaArgs args, std::string_view result) const {
    CheckUsable(method);
    try {
        return ref_->CallStatic(method, result, args);
    } catch (const JavaException& e) {
        throw e.WithCallSite(name_, std::string(method));
    }
}

JavaValue JavaClass::GetStaticValue(std::string_view field, std::string_view type) const {
    CheckUsable(field);
    try {
        return ref_->GetStatic(field, type);
    } catch (const JavaException& e) {
        throw e.WithCallSite(name_, std::string(field));
    }
}

JavaObject JavaClass::NewValue(JavaArgs args) const {
    // "<init>" is the JVM's own name for constructors, used here so that errors name the call site
    // in the same form.
    CheckUsable("<init>");
    try {
        return ref_->New(args);
    } catch (const JavaException& e) {
        throw e.WithCallSite(name_, "<init>");
    }
}

// The reference object stays in place after release, which is what lets CheckUsable detect later
// use and throw.
void JavaClass::Dispose() { ref_->Release(); }

}  // namespace velmora::platform::android
