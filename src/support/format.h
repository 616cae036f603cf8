#pragma once
// Composite formatting in the invariant culture: "{0}", "{1,-8}", "{0:F2}",
// "{0,6:N0}", "{{" and "}}". Arguments are held by reference in FormatArg
// (no copy, no allocation) and turned into text only by FormatTo.
//
// Text form of a value, first match wins:
//   1. ToText(std::string& out, const T&, std::string_view specifier) found by ADL
//   2. std::string ToText(const T&) found by ADL (also the hook for enums)
//   3. strings, characters, bool ("True"/"False"), integers, floating point,
//      enums (their number), pointers, nullptr and empty optionals (empty),
//      std::optional (its value), anything with a ToString() member.
// Numbers take the standard formats C D E F G N P R X (with a precision,
// e.g. "F2", "D3", "X8") and custom formats built from 0 # . , % per-mille,
// exponents (E0 E+0 e-00), up to three ';' sections and literals ("0.00",
// "#,##0", "'x'0", "\#0"). Floating values: no format, G and R give the
// shortest digits that read back; C E F N P and G with a precision round
// the exact binary value half away from zero. Other values ignore the
// format. Widths count UTF-16 units.
#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

namespace velmora {

namespace format_detail {
void AppendSigned(std::string& out, long long v, std::string_view specifier, int bytes);
void AppendUnsigned(std::string& out, unsigned long long v, std::string_view specifier, int bytes);
void AppendDouble(std::string& out, double v, std::string_view specifier, bool isFloat);
void AppendPointer(std::string& out, const void* p);
void AppendUtf16(std::string& out, std::u16string_view s);
void AppendCodePoint(std::string& out, char32_t c);

template <class T>
concept HasToTextAppend = requires(std::string& out, const T& v, std::string_view specifier) {
    ToText(out, v, specifier);
};
template <class T>
concept HasToText = requires(const T& v) {
    { ToText(v) } -> std::convertible_to<std::string_view>;
};
template <class T>
concept HasToStringMember = requires(const T& v) {
    { v.ToString() } -> std::convertible_to<std::string_view>;
};
template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

template <class T>
inline constexpr bool kAlwaysFalse = false;
}  // namespace format_detail

// Appends the text form of `value` formatted by `specifier` (the part after ':').
template <class T>
void AppendText(std::string& out, const T& value, std::string_view specifier = {}) {
    using namespace format_detail;
    using U = std::remove_cvref_t<T>;
    if constexpr (HasToTextAppend<U>) {
        ToText(out, value, specifier);
    } else if constexpr (HasToText<U>) {
        out += std::string_view(ToText(value));
    } else if constexpr (std::is_same_v<U, bool>) {
        out += value ? "True" : "False";
    } else if constexpr (std::is_same_v<U, char>) {
        out.push_back(value);
    } else if constexpr (std::is_same_v<U, char8_t>) {
        out.push_back(static_cast<char>(value));
    } else if constexpr (std::is_same_v<U, char16_t> || std::is_same_v<U, char32_t> || std::is_same_v<U, wchar_t>) {
        AppendCodePoint(out, static_cast<char32_t>(value));
    } else if constexpr (std::is_integral_v<U> && std::is_signed_v<U>) {
        AppendSigned(out, value, specifier, sizeof(U));
    } else if constexpr (std::is_integral_v<U>) {
        AppendUnsigned(out, value, specifier, sizeof(U));
    } else if constexpr (std::is_floating_point_v<U>) {
        AppendDouble(out, static_cast<double>(value), specifier, std::is_same_v<U, float>);
    } else if constexpr (std::is_enum_v<U>) {
        AppendText(out, static_cast<std::underlying_type_t<U>>(value), specifier);
    } else if constexpr (std::is_same_v<U, std::nullptr_t>) {
    } else if constexpr (std::is_same_v<U, const char*> || std::is_same_v<U, char*>) {
        if (value) out += value;
    } else if constexpr (std::is_array_v<U> && std::is_same_v<std::remove_cv_t<std::remove_extent_t<U>>, char>) {
        out += std::string_view(value);
    } else if constexpr (std::is_convertible_v<const U&, std::string_view>) {
        out += std::string_view(value);
    } else if constexpr (std::is_convertible_v<const U&, std::u16string_view>) {
        AppendUtf16(out, std::u16string_view(value));
    } else if constexpr (IsOptional<U>::value) {
        if (value) AppendText(out, *value, specifier);
    } else if constexpr (HasToStringMember<U>) {
        out += std::string_view(value.ToString());
    } else if constexpr (std::is_pointer_v<U>) {
        AppendPointer(out, static_cast<const void*>(value));
    } else {
        static_assert(kAlwaysFalse<U>, "no text form: give the type ToText() or ToString()");
    }
}

template <class T>
std::string ToTextString(const T& value, std::string_view specifier = {}) {
    std::string s;
    AppendText(s, value, specifier);
    return s;
}

// One argument of a composite format, held by reference.
class FormatArg {
public:
    FormatArg() = default;  // an empty argument: appends nothing
    template <class T>
    explicit FormatArg(const T& value) : value_(std::addressof(value)), append_(&Thunk<T>) {}
    void AppendTo(std::string& out, std::string_view specifier) const {
        if (append_) append_(out, value_, specifier);
    }

private:
    template <class T>
    static void Thunk(std::string& out, const void* value, std::string_view specifier) {
        AppendText(out, *static_cast<const T*>(value), specifier);
    }
    const void* value_ = nullptr;
    void (*append_)(std::string&, const void*, std::string_view) = nullptr;
};

// A fixed set of arguments on the stack: FormatTo(out, fmt, FormatArgs(a, b)).
// It holds references: the arguments must outlive it.
template <std::size_t N>
class FormatArgs {
public:
    template <class... Ts>
    explicit FormatArgs(const Ts&... values) : args_{FormatArg(values)...} {}
    std::span<const FormatArg> Span() const { return args_; }
    operator std::span<const FormatArg>() const { return args_; }  // NOLINT: implicit on purpose

private:
    std::array<FormatArg, N> args_;
};
template <class... Ts>
FormatArgs(const Ts&...) -> FormatArgs<sizeof...(Ts)>;

// Appends `format` with its placeholders replaced. Throws FormatException for
// a malformed format or an index outside the arguments; `out` then holds
// the text produced before the fault.
void FormatTo(std::string& out, std::string_view format, std::span<const FormatArg> args);

template <class... Ts>
std::string Format(std::string_view format, const Ts&... args) {
    std::string out;
    if constexpr (sizeof...(Ts) == 0) {
        FormatTo(out, format, {});
    } else {
        const FormatArgs<sizeof...(Ts)> a(args...);
        FormatTo(out, format, a.Span());
    }
    return out;
}

}  // namespace velmora
