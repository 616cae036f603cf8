/*
 * Carries values and calls between C++ and a runtime's object references. A call first has its
 * handle checked, then goes to the shared reference with the wanted result descriptor, and a
 * JavaException on the way back gains the class and member when it has no call site yet. Arguments
 * bring their own descriptors: a class named through JavaArg or taken from a proxy's interface
 * goes before the one implied by the stored kind. Text forms for logs and error messages are built
 * from the same stored kinds.
 */
#include <velmora/platform/android/java_object.h>

#include <charconv>

#include <velmora/platform/android/java_proxy.h>

namespace velmora::platform::android {
namespace {

// Uses the shortest digits that read back as the same value, so 0.1f gives "0.1" and not its
// longer double expansion.
template <class F>
std::string ShortestText(F value) {
    char buffer[64];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    // On a conversion error the range is empty, so no unwritten buffer bytes are read.
    std::string text(buffer, ec == std::errc() ? end : buffer);
    // Java prints whole floating values with ".0".
    if (text.find_first_of(".eEn") == std::string::npos) text += ".0";
    return text;
}

}  // namespace

JavaValue::JavaValue(JavaObject object) {
    // A null handle is stored as the empty alternative, so IsNull() holds and it equals a value
    // made from nullptr.
    if (object.IsNull()) return;
    // Read before the handle is moved into v_. A released proxy handle yields no proxy here, so
    // its value falls back to kAnyObject.
    if (auto proxy = object.Proxy())
        declared_ = std::make_shared<const std::string>(DescriptorOfClass(proxy->InterfaceName()));
    v_ = std::move(object);
}

const std::string& JavaValue::DeclaredDescriptor() const {
    static const std::string none;
    return declared_ ? *declared_ : none;
}

// The view may point into declared_, so it must not outlive this value.
std::string_view JavaValue::Descriptor() const {
    if (declared_) return *declared_;
    struct Visitor {
        std::string_view operator()(std::monostate) const { return kAnyObject; }
        std::string_view operator()(const std::string&) const { return descriptor::kString; }
        std::string_view operator()(bool) const { return descriptor::kBoolean; }
        std::string_view operator()(std::int32_t) const { return descriptor::kInt; }
        std::string_view operator()(std::int64_t) const { return descriptor::kLong; }
        std::string_view operator()(float) const { return descriptor::kFloat; }
        std::string_view operator()(double) const { return descriptor::kDouble; }
        std::string_view operator()(const std::vector<std::string>&) const { return descriptor::kStringArray; }
        std::string_view operator()(const JavaByteArray&) const { return descriptor::kByteArray; }
        std::string_view operator()(const JavaObject&) const { return kAnyObject; }
    };
    return std::visit(Visitor{}, v_);
}

JavaValue JavaArg::Object(std::string_view className, JavaObject object) {
    return Typed(className, JavaValue(std::move(object)));
}

JavaValue JavaArg::Null(std::string_view className) { return Typed(className, JavaValue()); }

// The descriptor is worked out and checked before the value is touched, so a refused argument
// never reaches a call. For example, "java.lang.CharSequence" with "text" passes and then reports
// Ljava/lang/CharSequence; while the same class with the int 5 throws.
JavaValue JavaArg::Typed(std::string_view className, JavaValue value) {
    std::string d = DescriptorOfClass(className);
    if (!IsReferenceDescriptor(d))
        throw ArgumentException("JavaArg names a primitive type: " + std::string(className), std::string("className"));
    // A value of a fixed kind keeps to its kind's types.
    const bool fits = std::visit(
        [&](const auto& x) -> bool {
            using X = std::decay_t<decltype(x)>;
            // Null fits every reference class, and an object is taken at the caller's word: its
            // real class is not compared with the named one.
            if constexpr (std::is_same_v<X, std::monostate> || std::is_same_v<X, JavaObject>)
                return true;
            else if constexpr (std::is_same_v<X, std::string>)
                return d == descriptor::kString || d == "Ljava/lang/CharSequence;" || d == "Ljava/lang/Object;";
            else if constexpr (std::is_same_v<X, std::vector<std::string>>)
                return d == descriptor::kStringArray || d == "[Ljava/lang/Object;" || d == "Ljava/lang/Object;";
            else if constexpr (std::is_same_v<X, JavaByteArray>)
                return d == descriptor::kByteArray || d == "Ljava/lang/Object;";
            else
                return false;  // primitives are passed as primitives
        },
        value.v_);
    if (!fits)
        throw ArgumentException("A " + value.TypeName() + " cannot be passed as " + std::string(className),
                                std::string("value"));
    // Moves d away, so it comes after the last comparison. It also replaces the interface
    // descriptor that a proxy's value was given on construction.
    value.declared_ = std::make_shared<const std::string>(std::move(d));
    return value;
}

JavaObject JavaObject::FromProxy(std::shared_ptr<JavaProxy> proxy) {
    // ProxyReference reads the interface name from the proxy at once, so a null pointer has to
    // become Java null before one is made.
    if (!proxy) return JavaObject();
    return JavaObject(MakeProxyReference(std::move(proxy)));
}

std::string JavaObject::Describe() const {
    if (!ref_) return "null";
    // A released reference still gives its class name, which lets logs tell it apart from null.
    if (ref_->IsReleased()) return ref_->ClassName() + " (released)";
    return ref_->Describe();
}

// Gives null and released handles separate messages under the same Java exception class. It runs
// before the try blocks of its callers, so these exceptions get no added call site; the released
// message names class and member itself.
void JavaObject::CheckUsable(std::string_view member) const {
    if (!ref_)
        throw JavaException("java.lang.NullPointerException",
                            "Attempt to use '" + std::string(member) + "' on a null object reference");
    if (ref_->IsReleased())
        throw JavaException("java.lang.NullPointerException",
                            ref_->ClassName() + "." + std::string(member) + " used through a released handle");
}

JavaValue JavaObject::CallValue(std::string_view method, JavaArgs args, std::string_view result) const {
    CheckUsable(method);
    try {
        return ref_->Call(method, result, args);
    } catch (const JavaException& e) {
        // The exception is caught by reference and a copy is thrown, which already holds a site if
        // a nested call set one.
        throw e.WithCallSite(ref_->ClassName(), std::string(method));
    }
}

JavaValue JavaObject::GetValue(std::string_view field, std::string_view type) const {
    CheckUsable(field);
    try {
        return ref_->Get(field, type);
    } catch (const JavaException& e) {
        throw e.WithCallSite(ref_->ClassName(), std::string(field));
    }
}

// Only the reference is released; ref_ stays set, so this handle and its copies then report
// IsReleased() and not IsNull().
void JavaObject::Dispose() {
    if (ref_) ref_->Release();
}

JavaObject JavaObject::NewReference() const {
    // Null and released handles both give Java null instead of raising. Otherwise the result has
    // its own reference, and disposing of one leaves the other usable.
    if (!ref_ || ref_->IsReleased()) return JavaObject();
    return JavaObject(ref_->NewReference());
}

std::string JavaValue::TypeName() const {
    struct Visitor {
        std::string operator()(std::monostate) const { return "null"; }
        std::string operator()(const std::string&) const { return "String"; }
        std::string operator()(bool) const { return "boolean"; }
        std::string operator()(std::int32_t) const { return "int"; }
        std::string operator()(std::int64_t) const { return "long"; }
        std::string operator()(float) const { return "float"; }
        std::string operator()(double) const { return "double"; }
        std::string operator()(const std::vector<std::string>&) const { return "String[]"; }
        std::string operator()(const JavaByteArray&) const { return "byte[]"; }
        // Objects give their full class name, so a failed cast reads like "com.x.Y cannot be cast
        // to String".
        std::string operator()(const JavaObject& o) const { return o.ClassName(); }
    };
    return std::visit(Visitor{}, v_);
}

std::string JavaValue::ToString() const {
    struct Visitor {
        std::string operator()(std::monostate) const { return "null"; }
        std::string operator()(const std::string& s) const { return s; }
        std::string operator()(bool b) const { return b ? "true" : "false"; }
        std::string operator()(std::int32_t i) const { return std::to_string(i); }
        // The suffixes keep kinds apart in logs: int 5 prints "5", long 5 prints "5L", float 5
        // prints "5.0f" and double 5 prints "5.0".
        std::string operator()(std::int64_t l) const { return std::to_string(l) + "L"; }
        std::string operator()(float f) const { return ShortestText(f) + "f"; }
        std::string operator()(double d) const { return ShortestText(d); }
        std::string operator()(const std::vector<std::string>& a) const {
            std::string text = "[";
            // The separator goes before every element but the first, so an empty array prints
            // "[]".
            for (std::size_t i = 0; i < a.size(); ++i) text += (i ? ", " : "") + a[i];
            return text + "]";
        }
        std::string operator()(const JavaByteArray& b) const { return "byte[" + std::to_string(b.Size()) + "]"; }
        std::string operator()(const JavaObject& o) const { return o.Describe(); }
    };
    return std::visit(Visitor{}, v_);
}

bool operator==(const JavaValue& a, const JavaValue& b) {
    // Kinds must match exactly, with no widening: int 5 and long 5 are unequal. The check also
    // guarantees that std::get below finds the alternative it asks for. Declared classes are not
    // compared.
    if (a.v_.index() != b.v_.index()) return false;
    return std::visit(
        [&](const auto& x) -> bool {
            using X = std::decay_t<decltype(x)>;
            const X& y = std::get<X>(b.v_);
            // Objects are equal only when they share one reference, so a handle and its
            // NewReference() differ. Byte arrays compare by content, even when they are separate
            // arrays.
            if constexpr (std::is_same_v<X, JavaObject>)
                return x.Ref() == y.Ref();
            else if constexpr (std::is_same_v<X, JavaByteArray>)
                return x.Bytes() == y.Bytes();
            else
                return x == y;
        },
        a.v_);
}

void JavaValue::CastError(const char* wanted) const {
    // No call site is known here; detail::ConvertResult adds it when the value is the result of a
    // call.
    throw JavaException("java.lang.ClassCastException", TypeName() + " cannot be cast to " + wanted);
}

std::string DescribeArguments(JavaArgs args) {
    std::string text;
    for (std::size_t i = 0; i < args.size(); ++i) text += (i ? ", " : "") + args[i].ToString();
    return text;
}

}  // namespace velmora::platform::android
