#include "platform/android/java_proxy.h"

#include <atomic>
#include <cstdint>

namespace velmora::platform::android {
namespace {

class ProxyReference final : public JavaObjectRef {
public:
    explicit ProxyReference(std::shared_ptr<JavaProxy> proxy)
        : proxy_(std::move(proxy)), interfaceName_(proxy_->InterfaceName()) {}

    std::string ClassName() const override { return interfaceName_; }
    JavaValue Call(const std::string& method, std::string_view, const std::vector<JavaValue>& args) override {
        auto proxy = Target();
        if (!proxy)
            throw JavaException("java.lang.NullPointerException", interfaceName_ + "." + method +
                                                                      " used through a released handle");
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
    void Release() override { released_.store(true); }
    bool IsReleased() const override { return released_.load(); }
    std::shared_ptr<JavaObjectRef> NewReference() const override {
        auto proxy = Target();
        if (!proxy) return nullptr;
        return std::make_shared<ProxyReference>(proxy);
    }
    std::string Describe() const override { return "proxy:" + interfaceName_; }
    std::shared_ptr<JavaProxy> Proxy() const override { return Target(); }

private:
    std::shared_ptr<JavaProxy> Target() const { return released_.load() ? nullptr : proxy_; }
    const std::shared_ptr<JavaProxy> proxy_;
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
