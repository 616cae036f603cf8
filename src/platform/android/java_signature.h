#pragma once
// JNI type descriptors and signatures as the interop builds them.
//
// Every call carries its JNI signature: the result type comes from T in
// Call<T> / CallStatic<T> / Get<T>, the parameter types from the argument
// values (String -> "Ljava/lang/String;", int -> "I", byte[] -> "[B", ...).
// An object argument whose class the caller does not name reads as
// kAnyObject; the JNI runtime then picks the member whose parameter that
// object fits (as the Java compiler would), the simulated runtime accepts any
// reference type there. Name the class when it matters, or to skip the
// lookup by reflection:
//
//   bundle.Call<void>("putBundle", "extras", JavaArg::Object("android.os.Bundle", inner));
//   url.Call<JavaObject>(JavaMember("openStream").Returning("java.io.InputStream"));
//   obj.Call<void>("setListener", JavaArg::Null("com.x.Listener"));
//
// An object result of an unnamed class (Call<JavaObject>("m")) is found by
// name and parameters as well.
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::platform::android {

class JavaValue;

// An object whose class the caller did not name (parameter or result).
inline constexpr std::string_view kAnyObject = "L*;";
// A result of any type (JavaObject::CallValue): found by name and parameters.
inline constexpr std::string_view kAnyResult = "*";

namespace descriptor {
inline constexpr std::string_view kVoid = "V";
inline constexpr std::string_view kBoolean = "Z";
inline constexpr std::string_view kInt = "I";
inline constexpr std::string_view kLong = "J";
inline constexpr std::string_view kFloat = "F";
inline constexpr std::string_view kDouble = "D";
inline constexpr std::string_view kString = "Ljava/lang/String;";
inline constexpr std::string_view kStringArray = "[Ljava/lang/String;";
inline constexpr std::string_view kByteArray = "[B";
}  // namespace descriptor

// "android.os.Bundle" -> "Landroid/os/Bundle;", "int" -> "I", "byte[]" ->
// "[B", "String" -> "Ljava/lang/String;", "a.B$C" -> "La/B$C;". A text that
// already is a descriptor ("[I", "Lx/Y;") stays as it is.
std::string DescriptorOfClass(std::string_view className);
// "Landroid/os/Bundle;" -> "android.os.Bundle", "I" -> "int", "[B" -> "byte[]".
std::string ClassOfDescriptor(std::string_view descriptor);
bool IsReferenceDescriptor(std::string_view descriptor);

// "(Ljava/lang/String;I)V" for the arguments and the result descriptor.
std::string SignatureText(std::string_view result, std::span<const JavaValue> args);
void AppendSignature(std::string& out, std::string_view result, std::span<const JavaValue> args);
// Whether a call's signature fits a declared one ("(Ljava/lang/String;)I"):
// equal, where kAnyObject in the call stands for any reference type and a
// kAnyResult result for any result.
bool SignatureFits(std::string_view call, std::string_view declared);

// The name of a method or field, optionally with the class of its object
// result. Converts from a plain name, so obj.Call<int>("size") reads as before.
class JavaMember {
public:
    // The name is viewed, not copied: a JavaMember lives for one call.
    JavaMember(const char* name) : name_(name) {}
    JavaMember(const std::string& name) : name_(name) {}
    JavaMember(std::string_view name) : name_(name) {}

    // The result's class ("java.io.InputStream") for Call<JavaObject>.
    JavaMember& Returning(std::string_view className) & {
        result_ = DescriptorOfClass(className);
        return *this;
    }
    JavaMember&& Returning(std::string_view className) && { return std::move(Returning(className)); }

    std::string_view Name() const { return name_; }
    // Descriptor of the named result class, empty when not named.
    const std::string& ResultDescriptor() const { return result_; }

private:
    std::string_view name_;
    std::string result_;
};

}  // namespace velmora::platform::android
