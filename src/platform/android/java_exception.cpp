/*
 * Composes the message text once, at construction, so giving an exception a call site means
 * building a new one.
 */
#include <velmora/platform/android/java_exception.h>

namespace velmora::platform::android {
namespace {

std::string Compose(const std::string& javaClass, const std::string& detail, const std::string& callClass,
                    const std::string& callMethod) {
    // With detail "boom" and call A.b the text is "<class>: boom", then "  at A.b" on a second
    // line.
    std::string text = javaClass;
    if (!detail.empty()) text += ": " + detail;
    if (!callClass.empty()) {
        const std::string site = callMethod.empty() ? callClass : callClass + "." + callMethod;
        if (detail.find(site) == std::string::npos) text += "\n  at " + site;
    }
    return text;
}

}  // namespace

// The base is initialised first, so Compose reads the parameters before the members move them
// away.
JavaException::JavaException(std::string javaClass, std::string detail, std::string callClass, std::string callMethod)
    : Exception(Compose(javaClass, detail, callClass, callMethod)),
      javaClass_(std::move(javaClass)),
      detail_(std::move(detail)),
      callClass_(std::move(callClass)),
      callMethod_(std::move(callMethod)) {}

JavaException JavaException::WithCallSite(const std::string& callClass, const std::string& callMethod) const {
    // The site recorded first wins, so outer calls that rethrow keep the innermost one.
    if (!callClass_.empty()) return *this;
    return JavaException(javaClass_, detail_, callClass, callMethod);
}

}  // namespace velmora::platform::android
