#pragma once
// The values that cross the Java interop and the handle to a Java object.
//
// JavaValue is what a Java method takes and returns: null, String, boolean,
// int, long, float, double, String[], byte[] or an object. JavaObject is a
// handle to a Java object (or to a JavaProxy standing in for one); copies of
// a handle share it, Dispose() releases it for all of them, and the last copy
// releases it when it goes. A call through a released or null handle raises a
// JavaException, as Java would raise a NullPointerException.
//
// Calls are made with typed results: obj.Call<std::string>("getLanguage"),
// obj.Call<void>("close"), obj.Call<JavaObject>("openStream"). The call's
// JNI signature comes from T and the arguments (java_signature.h). A null
// String reads as "" through std::string and as std::nullopt through
// std::optional<std::string>; a result of another type raises a JavaException
// ("java.lang.ClassCastException"). Reading a JavaValue, int widens to long
// and float to double; a call's signature does not widen (Call<std::int64_t>
// finds only a method returning long).
#include <cstdint>
#include <array>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include <velmora/platform/android/java_exception.h>
#include <velmora/platform/android/java_signature.h>

namespace velmora::platform::android {

class JavaValue;
class JavaProxy;

// The arguments of one call, as a runtime receives them.
using JavaArgs = std::span<const JavaValue>;

// A Java byte[]: shared like a Java array, so a callee that fills it (as
// InputStream.read(byte[], int, int) does) fills the caller's buffer.
class JavaByteArray {
public:
    JavaByteArray() : data_(std::make_shared<std::vector<std::uint8_t>>()) {}
    explicit JavaByteArray(std::size_t size) : data_(std::make_shared<std::vector<std::uint8_t>>(size)) {}
    explicit JavaByteArray(std::vector<std::uint8_t> bytes)
        : data_(std::make_shared<std::vector<std::uint8_t>>(std::move(bytes))) {}
    std::vector<std::uint8_t>& Bytes() const { return *data_; }
    std::size_t Size() const { return data_->size(); }
    bool SameArray(const JavaByteArray& other) const { return data_ == other.data_; }

private:
    std::shared_ptr<std::vector<std::uint8_t>> data_;
};

// One reference to a Java object, as a runtime implements it (a JNI global
// reference on a device, a simulated object here). Any thread.
//
// A call's JNI signature is SignatureText(result, args): `result` is the
// result's descriptor ("V", "I", "Ljava/lang/String;", kAnyObject or
// kAnyResult), the parameters' descriptors come from the values
// (JavaValue::Descriptor). A field read names the field's type the same way.
class JavaObjectRef {
public:
    virtual ~JavaObjectRef() = default;
    virtual std::string ClassName() const = 0;
    virtual JavaValue Call(std::string_view method, std::string_view result, JavaArgs args) = 0;
    virtual JavaValue Get(std::string_view field, std::string_view type) = 0;
    // Idempotent. Calls afterwards raise a JavaException.
    virtual void Release() = 0;
    virtual bool IsReleased() const = 0;
    // A second, independent reference to the same object (what Java code
    // keeps when it stores an argument).
    virtual std::shared_ptr<JavaObjectRef> NewReference() const = 0;
    // How the object reads in call logs.
    virtual std::string Describe() const { return ClassName(); }
    // The proxy behind this reference, when it is one.
    virtual std::shared_ptr<JavaProxy> Proxy() const { return nullptr; }
};

class JavaObject {
public:
    JavaObject() = default;  // Java null
    explicit JavaObject(std::shared_ptr<JavaObjectRef> ref) : ref_(std::move(ref)) {}
    // The handle Java code sees for a proxy.
    static JavaObject FromProxy(std::shared_ptr<JavaProxy> proxy);

    bool IsNull() const { return ref_ == nullptr; }
    bool IsReleased() const { return ref_ && ref_->IsReleased(); }
    explicit operator bool() const { return ref_ && !ref_->IsReleased(); }
    std::string ClassName() const { return ref_ ? ref_->ClassName() : std::string("null"); }
    std::string Describe() const;

    template <class T = void, class... Args>
    T Call(const JavaMember& method, Args&&... args) const;
    template <class T>
    T Get(const JavaMember& field) const;

    // `result`: the result's descriptor; kAnyResult takes whatever the
    // method found by name and parameters returns.
    JavaValue CallValue(std::string_view method, JavaArgs args, std::string_view result = kAnyResult) const;
    JavaValue GetValue(std::string_view field, std::string_view type = kAnyResult) const;

    // Releases the handle (all copies). Safe to repeat.
    void Dispose();
    JavaObject NewReference() const;
    std::shared_ptr<JavaProxy> Proxy() const { return ref_ ? ref_->Proxy() : nullptr; }
    const std::shared_ptr<JavaObjectRef>& Ref() const { return ref_; }

private:
    void CheckUsable(std::string_view member) const;
    std::shared_ptr<JavaObjectRef> ref_;
};

class JavaValue {
public:
    using Storage = std::variant<std::monostate, std::string, bool, std::int32_t, std::int64_t, float, double,
                                 std::vector<std::string>, JavaByteArray, JavaObject>;

    JavaValue() = default;
    JavaValue(std::nullptr_t) {}
    JavaValue(const char* text) : v_(text ? Storage(std::string(text)) : Storage()) {}
    JavaValue(const std::string& text) : v_(text) {}
    JavaValue(std::string&& text) : v_(std::move(text)) {}
    JavaValue(std::string_view text) : v_(std::string(text)) {}
    JavaValue(bool b) : v_(b) {}
    JavaValue(std::int32_t i) : v_(i) {}
    JavaValue(long i) : v_(static_cast<std::int64_t>(i)) {}
    JavaValue(long long i) : v_(static_cast<std::int64_t>(i)) {}
    JavaValue(float f) : v_(f) {}
    JavaValue(double d) : v_(d) {}
    JavaValue(std::vector<std::string> strings) : v_(std::move(strings)) {}
    JavaValue(JavaByteArray bytes) : v_(std::move(bytes)) {}
    // A proxy's handle names the proxy's interface as its parameter class.
    JavaValue(JavaObject object);
    template <class P>
    requires std::is_base_of_v<JavaProxy, P> JavaValue(std::shared_ptr<P> proxy)
        : JavaValue(JavaObject::FromProxy(std::static_pointer_cast<JavaProxy>(std::move(proxy)))) {}

    bool IsNull() const { return std::holds_alternative<std::monostate>(v_); }
    template <class T>
    bool Is() const {
        return std::holds_alternative<T>(v_);
    }
    const Storage& Variant() const { return v_; }

    // Converts to T (see the header comment); raises a JavaException
    // ("java.lang.ClassCastException") when the value is of another type.
    template <class T>
    T As() const;

    // The JNI descriptor of the value as a parameter: "Ljava/lang/String;",
    // "I", "[B", ... An object or null reads as the class its maker named
    // (JavaArg), a proxy as its interface, otherwise as kAnyObject.
    std::string_view Descriptor() const;
    // The class named by JavaArg (descriptor form), empty when none.
    const std::string& DeclaredDescriptor() const;

    // Java type name: "String", "int", "long", "String[]", the object's class...
    std::string TypeName() const;
    // Text for call logs: strings as they are, null, true/false, 5, 5L, 1.5f,
    // 1.5, [a, b], byte[3], and an object's description.
    std::string ToString() const;

    friend bool operator==(const JavaValue& a, const JavaValue& b);

private:
    friend struct JavaArg;
    [[noreturn]] void CastError(const char* wanted) const;
    Storage v_;
    // Descriptor of the parameter's class, when named (shared: values move and copy cheaply).
    std::shared_ptr<const std::string> declared_;
};

// Arguments whose parameter class the caller names, for the signature:
//   JavaArg::Object("android.os.Bundle", bundle)  ->  Landroid/os/Bundle;
//   JavaArg::Null("java.lang.String")             ->  a null String
//   JavaArg::Typed("java.lang.CharSequence", "text")
// A value that cannot be of that type (an int as a Bundle) is refused with
// an ArgumentException before any call.
struct JavaArg {
    static JavaValue Object(std::string_view className, JavaObject object);
    static JavaValue Null(std::string_view className);
    static JavaValue Typed(std::string_view className, JavaValue value);
};

// "a, b, c" of the values' ToString().
std::string DescribeArguments(JavaArgs args);

template <class T>
T JavaValue::As() const {
    using U = std::remove_cvref_t<T>;
    if constexpr (std::is_same_v<U, JavaValue>) {
        return *this;
    } else if constexpr (std::is_same_v<U, std::string>) {
        if (IsNull()) return {};
        if (auto* s = std::get_if<std::string>(&v_)) return *s;
        CastError("String");
    } else if constexpr (std::is_same_v<U, std::optional<std::string>>) {
        if (IsNull()) return std::nullopt;
        if (auto* s = std::get_if<std::string>(&v_)) return *s;
        CastError("String");
    } else if constexpr (std::is_same_v<U, bool>) {
        if (auto* b = std::get_if<bool>(&v_)) return *b;
        CastError("boolean");
    } else if constexpr (std::is_same_v<U, std::int32_t>) {
        if (auto* i = std::get_if<std::int32_t>(&v_)) return *i;
        CastError("int");
    } else if constexpr (std::is_same_v<U, std::int64_t>) {
        if (auto* l = std::get_if<std::int64_t>(&v_)) return *l;
        if (auto* i = std::get_if<std::int32_t>(&v_)) return *i;
        CastError("long");
    } else if constexpr (std::is_same_v<U, float>) {
        if (auto* f = std::get_if<float>(&v_)) return *f;
        CastError("float");
    } else if constexpr (std::is_same_v<U, double>) {
        if (auto* d = std::get_if<double>(&v_)) return *d;
        if (auto* f = std::get_if<float>(&v_)) return *f;
        CastError("double");
    } else if constexpr (std::is_same_v<U, std::vector<std::string>>) {
        if (IsNull()) return {};
        if (auto* a = std::get_if<std::vector<std::string>>(&v_)) return *a;
        CastError("String[]");
    } else if constexpr (std::is_same_v<U, JavaByteArray>) {
        if (auto* a = std::get_if<JavaByteArray>(&v_)) return *a;
        CastError("byte[]");
    } else if constexpr (std::is_same_v<U, JavaObject>) {
        if (IsNull()) return JavaObject();
        if (auto* o = std::get_if<JavaObject>(&v_)) return *o;
        CastError("java.lang.Object");
    } else {
        static_assert(sizeof(U) == 0, "not a Java interop type");
    }
}

namespace detail {

// The result descriptor of Call<T>.
template <class T>
std::string_view ResultDescriptor(const JavaMember& member) {
    using U = std::remove_cvref_t<T>;
    if constexpr (std::is_void_v<U>)
        return descriptor::kVoid;
    else if constexpr (std::is_same_v<U, JavaValue>)
        return kAnyResult;
    else if constexpr (std::is_same_v<U, std::string> || std::is_same_v<U, std::optional<std::string>>)
        return descriptor::kString;
    else if constexpr (std::is_same_v<U, bool>)
        return descriptor::kBoolean;
    else if constexpr (std::is_same_v<U, std::int32_t>)
        return descriptor::kInt;
    else if constexpr (std::is_same_v<U, std::int64_t>)
        return descriptor::kLong;
    else if constexpr (std::is_same_v<U, float>)
        return descriptor::kFloat;
    else if constexpr (std::is_same_v<U, double>)
        return descriptor::kDouble;
    else if constexpr (std::is_same_v<U, std::vector<std::string>>)
        return descriptor::kStringArray;
    else if constexpr (std::is_same_v<U, JavaByteArray>)
        return descriptor::kByteArray;
    else if constexpr (std::is_same_v<U, JavaObject>) {
        if (!member.ResultDescriptor().empty()) return member.ResultDescriptor();
        return kAnyObject;
    } else
        static_assert(sizeof(U) == 0, "not a Java interop type");
}

// Converts a call's result; a mismatch names the call in the exception.
template <class T>
T ConvertResult(const JavaValue& value, std::string_view className, std::string_view member) {
    if constexpr (std::is_void_v<T>) {
        (void)value, (void)className, (void)member;
    } else {
        try {
            return value.template As<T>();
        } catch (const JavaException& e) {
            throw e.WithCallSite(std::string(className), std::string(member));
        }
    }
}
}  // namespace detail

template <class T, class... Args>
T JavaObject::Call(const JavaMember& method, Args&&... args) const {
    const std::array<JavaValue, sizeof...(Args)> values{JavaValue(std::forward<Args>(args))...};
    JavaValue result = CallValue(method.Name(), values, detail::ResultDescriptor<T>(method));
    return detail::ConvertResult<T>(result, ClassName(), method.Name());
}

template <class T>
T JavaObject::Get(const JavaMember& field) const {
    return detail::ConvertResult<T>(GetValue(field.Name(), detail::ResultDescriptor<T>(field)), ClassName(),
                                    field.Name());
}

}  // namespace velmora::platform::android
