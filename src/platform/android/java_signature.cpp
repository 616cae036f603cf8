/*
 * Converts between Java class names and JNI descriptors, and builds and compares call signatures
 * as plain text. DescriptorOfClass and ClassOfDescriptor are opposite directions over the same
 * primitive codes, and SignatureFits walks two signatures side by side, one descriptor at a time.
 * Nothing is looked up in Java: an unknown class name is spelled as given.
 */
#include <velmora/platform/android/java_signature.h>

#include <velmora/platform/android/java_object.h>

namespace velmora::platform::android {
namespace {

std::string_view Primitive(std::string_view name) {
    if (name == "void") return descriptor::kVoid;
    if (name == "boolean") return descriptor::kBoolean;
    if (name == "int") return descriptor::kInt;
    if (name == "long") return descriptor::kLong;
    if (name == "float") return descriptor::kFloat;
    if (name == "double") return descriptor::kDouble;
    if (name == "byte") return "B";
    if (name == "char") return "C";
    if (name == "short") return "S";
    return {};
}

bool LooksLikeDescriptor(std::string_view text) {
    if (text.empty()) return false;
    if (text[0] == '[') return true;
    // The test for dots keeps a dotted class name from being taken for a descriptor.
    return text.size() > 2 && text[0] == 'L' && text.back() == ';' && text.find('.') == std::string_view::npos;
}

// Length of the descriptor at the start of text (0 when malformed).
std::size_t DescriptorLength(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && text[i] == '[') ++i;
    if (i >= text.size()) return 0;
    if (text[i] == 'L') {
        const auto end = text.find(';', i);
        return end == std::string_view::npos ? 0 : end + 1;
    }
    return i + 1;
}

}  // namespace

std::string DescriptorOfClass(std::string_view className) {
    if (LooksLikeDescriptor(className)) return std::string(className);
    std::string dims;
    // Each trailing "[]" becomes one leading bracket, so "int[][]" gives "[[" and then "[[I".
    while (className.size() > 2 && className.substr(className.size() - 2) == "[]") {
        dims += '[';
        className.remove_suffix(2);
    }
    if (auto p = Primitive(className); !p.empty()) return dims + std::string(p);
    if (className == "String") className = "java.lang.String";
    std::string out = dims + "L";
    for (char c : className) out += c == '.' ? '/' : c;
    return out + ";";
}

std::string ClassOfDescriptor(std::string_view d) {
    std::string dims;
    while (!d.empty() && d[0] == '[') {
        dims += "[]";
        d.remove_prefix(1);
    }
    std::string base;
    if (d.size() >= 2 && d[0] == 'L' && d.back() == ';') {
        for (char c : d.substr(1, d.size() - 2)) base += c == '/' ? '.' : c;
    } else if (d.size() == 1) {
        static const char* names[] = {"void", "boolean", "int", "long", "float", "double", "byte", "char", "short"};
        // The order has to match names, since the index found here selects the name.
        static const char codes[] = "VZIJFDBCS";
        for (int i = 0; i < 9; ++i)
            if (codes[i] == d[0]) base = names[i];
    }
    // A text that is no known descriptor comes back unchanged, for example "*".
    if (base.empty()) base = std::string(d);
    return base + dims;
}

bool IsReferenceDescriptor(std::string_view d) { return !d.empty() && (d[0] == 'L' || d[0] == '['); }

void AppendSignature(std::string& out, std::string_view result, std::span<const JavaValue> args) {
    out += '(';
    for (const auto& arg : args) out += arg.Descriptor();
    out += ')';
    out += result;
}

std::string SignatureText(std::string_view result, std::span<const JavaValue> args) {
    std::string out;
    AppendSignature(out, result, args);
    return out;
}

bool SignatureFits(std::string_view call, std::string_view declared) {
    if (call.empty() || declared.empty() || call[0] != '(' || declared[0] != '(') return false;
    std::size_t i = 1, j = 1;
    for (;;) {
        if (i >= call.size() || j >= declared.size()) return false;
        const bool callEnd = call[i] == ')', declaredEnd = declared[j] == ')';
        if (callEnd || declaredEnd) {
            if (!(callEnd && declaredEnd)) return false;
            ++i, ++j;
            break;
        }
        const auto a = DescriptorLength(call.substr(i)), b = DescriptorLength(declared.substr(j));
        if (!a || !b) return false;
        const auto pa = call.substr(i, a), pb = declared.substr(j, b);
        if (!(pa == pb || (pa == kAnyObject && IsReferenceDescriptor(pb)))) return false;
        i += a, j += b;
    }
    const auto ra = call.substr(i), rb = declared.substr(j);
    return ra == rb || ra == kAnyResult || (ra == kAnyObject && IsReferenceDescriptor(rb));
}

}  // namespace velmora::platform::android
