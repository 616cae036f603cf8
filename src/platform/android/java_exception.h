#pragma once
// An exception raised on the Java side of the interop (or by the interop in
// the way Java would raise it). The message reads like a Java one:
// "java.lang.NoSuchMethodError: com.x.Y.method", followed, when the detail
// does not already name it, by the call that raised it ("  at com.x.Y.method").
#include <string>

#include <velmora/support/errors.h>

namespace velmora::platform::android {

class JavaException : public Exception {
public:
    JavaException(std::string javaClass, std::string detail, std::string callClass = {}, std::string callMethod = {});

    const char* TypeName() const noexcept override { return "Velmora.Android.JavaException"; }

    // The Java exception class, e.g. "java.io.FileNotFoundException".
    const std::string& JavaClassName() const { return javaClass_; }
    const std::string& Detail() const { return detail_; }
    // The class and method whose call raised it (empty when unknown).
    const std::string& CallClass() const { return callClass_; }
    const std::string& CallMethod() const { return callMethod_; }

    // The same exception with the call site filled in when it has none.
    JavaException WithCallSite(const std::string& callClass, const std::string& callMethod) const;

private:
    std::string javaClass_;
    std::string detail_;
    std::string callClass_;
    std::string callMethod_;
};

}  // namespace velmora::platform::android
