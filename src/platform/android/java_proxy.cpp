/*
 * Lets C++ handlers stand in for a Java object. A call on a reference takes its own hold on the
 * proxy, answers the basic object methods itself and passes the rest to Dispatch, which runs the
 * handler under a shared lock. Disconnect takes that lock exclusively, so it waits for running
 * calls and turns later ones away. Releasing a reference only drops its hold on the proxy and
 * disconnects nothing.
 */
#include <velmora/platform/android/java_proxy.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <cstdint>

namespace velmora::platform::android {
namespace {

class ProxyReference final : public JavaObjectRef {
public:
    // interfaceName_ is read from proxy_, so proxy_ must stay declared before it. The copied name
    // keeps ClassName() and Describe() working after release.
    explicit ProxyReference(std::shared_ptr<JavaProxy> proxy)
        : proxy_(std::move(proxy)), interfaceName_(proxy_->InterfaceName()) {}

    std::string ClassName() const override { return interfaceName_; }
    JavaValue Call(std::string_view name, std::string_view, JavaArgs given) override {
        const std::string method(name);
        const std::vector<JavaValue> args(given.begin(), given.end());
        auto proxy = Target();
        if (!proxy)
            throw JavaException("java.lang.NullPointerException",
                                interfaceName_ + "." + method + " used through a released handle");
        if (method == "toString" && args.empty()) return JavaValue("proxy:" + interfaceName_);
        // Taken from the proxy's address, so references to one proxy agree; the mask keeps 31 bits
        // and the result is never negative.
        if (method == "hashCode" && args.empty())
            return JavaValue(static_cast<std::int32_t>(reinterpret_cast<std::uintptr_t>(proxy.get()) & 0x7fffffff));
        if (method == "equals" && args.size() == 1) {
            // Compares the proxies and not the references, so two separate handles to one proxy
            // are equal.
            auto other = args[0].As<JavaObject>().Proxy();
            return JavaValue(other == proxy);
        }
        return proxy->Dispatch(method, args);
    }
    JavaValue Get(std::string_view field, std::string_view) override {
        throw JavaException("java.lang.NoSuchFieldError", interfaceName_ + "." + std::string(field));
    }
    void Release() override {
        std::lock_guard lock(m_);
        proxy_.reset();
    }
    bool IsReleased() const override {
        std::lock_guard lock(m_);
        return !proxy_;
    }
    std::shared_ptr<JavaObjectRef> NewReference() const override {
        auto proxy = Target();
        if (!proxy) return nullptr;
        return std::make_shared<ProxyReference>(proxy);
    }
    std::string Describe() const override { return "proxy:" + interfaceName_; }
    std::shared_ptr<JavaProxy> Proxy() const override { return Target(); }

private:
    std::shared_ptr<JavaProxy> Target() const {
        // Copying under the lock keeps the proxy alive through a call even if Release() runs
        // meanwhile, and the mutex is free again before the handler starts.
        std::lock_guard lock(m_);
        return proxy_;
    }
    mutable std::mutex m_;
    std::shared_ptr<JavaProxy> proxy_;  // dropped on release
    const std::string interfaceName_;
};

// The proxies whose calls run on this thread (Disconnect from a handler must not wait for itself).
thread_local std::vector<const JavaProxy*> running;

}  // namespace

JavaValue JavaProxy::Dispatch(const std::string& method, const std::vector<JavaValue>& args) {
    // Held until the handler returns, and taken before the flag is read, so Disconnect cannot
    // finish between the check and the call.
    std::shared_lock lock(running_);
    if (disconnected_.load())
        throw JavaException("java.lang.IllegalStateException",
                            interfaceName_ + "." + method + ": the native listener is gone");
    running.push_back(this);
    struct Pop {
        // Runs on exceptions too, and before the lock is released, as it is declared after it.
        ~Pop() { running.pop_back(); }
    } pop;
    try {
        return Invoke(method, args);
    } catch (const JavaException&) {
        // Passed on unchanged so that a handler can choose the Java exception class.
        throw;
    } catch (const std::exception& e) {
        // What Java sees of a C++ failure in a listener.
        throw JavaException("java.lang.RuntimeException", interfaceName_ + "." + method + ": " + e.what());
    }
}

void JavaProxy::Disconnect() {
    // This thread already holds the shared lock here, so asking for the exclusive one would block
    // forever. The flag is atomic because this path sets it without that lock.
    if (std::find(running.begin(), running.end(), this) != running.end()) {
        disconnected_.store(true);  // inside one of its own calls: nothing else to wait for on this thread
        return;
    }
    std::unique_lock lock(running_);
    disconnected_.store(true);
}

JavaValue JavaProxy::Invoke(const std::string& method, const std::vector<JavaValue>& args) {
    // Handlers are found by name alone, so overloads share one handler, which tells them apart by
    // the arguments.
    auto it = handlers_.find(method);
    if (it == handlers_.end()) throw JavaException("java.lang.NoSuchMethodError", interfaceName_ + "." + method);
    return it->second(args);
}

std::shared_ptr<JavaObjectRef> MakeProxyReference(std::shared_ptr<JavaProxy> proxy) {
    return std::make_shared<ProxyReference>(std::move(proxy));
}

}  // namespace velmora::platform::android
