#pragma once
// A C++ object that implements a Java interface (a listener) by name. Pass a
// std::shared_ptr to it as a call argument; the Java side then keeps it (and
// with it the C++ object) until Java lets go of it, and calls its methods,
// which arrive in Invoke. Invoke runs on the thread the Java side calls from
// (often not the main thread): post to the main thread (main_thread::Queue()
// or AndroidRuntime::SendMessageToScript) before touching game state.
//
// An owner whose handlers capture it calls Disconnect() before it goes: the
// handlers never run again, and a call from Java afterwards raises
// "java.lang.IllegalStateException: <interface>.<method>: the native listener
// is gone" on the Java side.
//
// Subclasses either override Invoke or register one handler per method with
// On(). "toString", "hashCode" and "equals" are answered for every proxy.
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <shared_mutex>
#include <string>
#include <vector>

#include <velmora/platform/android/java_object.h>

namespace velmora::platform::android {

class JavaProxy : public std::enable_shared_from_this<JavaProxy> {
public:
    using Handler = std::function<JavaValue(const std::vector<JavaValue>& args)>;

    explicit JavaProxy(std::string interfaceName) : interfaceName_(std::move(interfaceName)) {}
    virtual ~JavaProxy() = default;
    JavaProxy(const JavaProxy&) = delete;
    JavaProxy& operator=(const JavaProxy&) = delete;

    // The Java interface, e.g. "com.quillon.crosspromotion.WebViewAdEventListener".
    const std::string& InterfaceName() const { return interfaceName_; }

    // What the runtimes call for the Java side: Invoke, unless disconnected.
    // Any thread. A JavaException from Invoke reaches Java as that exception;
    // any other exception as "java.lang.RuntimeException: <interface>.<method>:
    // <what>".
    JavaValue Dispatch(const std::string& method, const std::vector<JavaValue>& args);

    // Ends the C++ side: waits for calls running on other threads, and no
    // handler runs afterwards. Safe to repeat, and from inside a handler.
    void Disconnect();
    bool IsDisconnected() const { return disconnected_.load(); }

    // The default runs the handler registered for the method; a method
    // nobody handles raises "java.lang.NoSuchMethodError".
    virtual JavaValue Invoke(const std::string& method, const std::vector<JavaValue>& args);

protected:
    // Registers the handler of one interface method (before the proxy is shared).
    void On(std::string method, Handler handler) { handlers_[std::move(method)] = std::move(handler); }

private:
    std::string interfaceName_;
    std::map<std::string, Handler> handlers_;
    std::shared_mutex running_;  // shared while a call runs
    std::atomic<bool> disconnected_{false};
};

// The reference a JavaObject holds for a proxy (used by JavaObject::FromProxy
// and by runtimes that hand proxies to Java).
std::shared_ptr<JavaObjectRef> MakeProxyReference(std::shared_ptr<JavaProxy> proxy);

}  // namespace velmora::platform::android
