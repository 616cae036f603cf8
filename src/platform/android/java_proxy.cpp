#include "platform/android/java_proxy.h"

#include <atomic>
#include <cstdint>

namespace velmora::platform::android {
namespace {

// The caller's handle holds the proxy; a reference the Java side keeps
// (NewReference) holds it weakly, so a listener never outlives its owner.
class ProxyReference final : public JavaObjectRef {
public:
    explicit ProxyReference(std::shared_ptr<JavaProxy> proxy)
        : strong_(proxy), weak_(proxy), interfaceName_(proxy->InterfaceName()) {}
    ProxyReference(std::weak_ptr<JavaProxy> proxy, std::string interfaceName)
        : weak_(std::move(proxy)), interfaceName_(std::move(interfaceName)) {}

    std::string ClassName() const override { return interfaceName_; }
    JavaValue Call(const std::string& method, std::string_view, const std::vector<JavaValue>& args) override {
        if (released_.load())
            throw JavaException("java.lang.NullPointerException", interfaceName_ + "." + method +
                                                                      " used through a released handle");
        auto proxy = weak_.lock();
        if (!proxy)
            throw JavaException("java.lang.IllegalStateException",
                                interfaceName_ + "." + method + ": the native listener is gone");
        if (method == "toString" && args.empty()) return JavaValue("proxy:" + interfaceName_);
        if (method == "hashCode" && args.empty())
            return JavaValue(static_cast<std::int32_t>(reinterpret_cast<std::uintptr_t>(proxy.get()) & 0x7fffffff));
        if (method == "equals" && args.size() == 1) {
            auto other = args[0].As<JavaObject>().Proxy();
            return JavaValue(other == proxy);
        }
        return proxy->Invoke(method, args);
    }
    JavaValue Get(const std::string& field, std::string_view) override {
        throw JavaException("java.lang.NoSuchFieldError", interfaceName_ + "." + field);
    }
    void Release() override {
        released_.store(true);
        strong_.reset();
    }
    bool IsReleased() const override { return released_.load(); }
    std::shared_ptr<JavaObjectRef> NewReference() const override {
        if (released_.load()) return nullptr;
        return std::make_shared<ProxyReference>(weak_, interfaceName_);
    }
    std::string Describe() const override { return "proxy:" + interfaceName_; }
    std::shared_ptr<JavaProxy> Proxy() const override { return released_.load() ? nullptr : weak_.lock(); }

private:
    std::shared_ptr<JavaProxy> strong_;
    const std::weak_ptr<JavaProxy> weak_;
    const std::string interfaceName_;
    std::atomic<bool> released_{false};
};

}  // namespace

JavaValue JavaProxy::Invoke(const std::string& method, const std::vector<JavaValue>& args) {
    auto it = handlers_.find(method);
    if (it == handlers_.end()) throw JavaException("java.lang.NoSuchMethodError", interfaceName_ + "." + method);
    return it->second(args);
}

std::shared_ptr<JavaObjectRef> MakeProxyReference(std::shared_ptr<JavaProxy> proxy) {
    return std::make_shared<ProxyReference>(std::move(proxy));
}

}  // namespace velmora::platform::android
