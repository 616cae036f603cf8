/*
 * Turns decimal text into a double or float by one of two routes picked at compile time: the
 * standard library's from_chars, or Parse below. Parse scans the text once, collecting up to 19
 * significant digits and a decimal exponent. It answers infinities, NaNs, zeros and short numbers
 * itself and hands the rest to strtod_l or strtof_l. Both routes write the output only on success
 * and return the position where reading stopped, so a change to one has to keep them in step.
 * ParseWithoutFromChars reaches Parse in either build.
 */
#include <velmora/support/number_text.h>

#include <locale.h>
#include <stdlib.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

namespace velmora {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Case-insensitive match of the lower-case `word` at p.
bool Word(const char* p, const char* last, const char* word) {
    const std::size_t n = std::strlen(word);
    // Tested before a character is read, since the text need not be terminated. Only a prefix has
    // to match: "infx" passes for "inf", and the caller decides how far to step.
    if (static_cast<std::size_t>(last - p) < n) return false;
    for (std::size_t i = 0; i < n; ++i) {
        const char c = p[i] >= 'A' && p[i] <= 'Z' ? static_cast<char>(p[i] + 32) : p[i];
        if (c != word[i]) return false;
    }
    return true;
}

// The "C" locale, made once: the text is read the same whatever locale the
// process runs under.
locale_t CLocale() {
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return locale;
}

// The unnamed last argument only selects the overload, so Parse can pass F(). A float is read
// directly as a float, which avoids rounding twice.
double ReadInLocale(const char* text, char** end, double) { return strtod_l(text, end, CLocale()); }
float ReadInLocale(const char* text, char** end, float) { return strtof_l(text, end, CLocale()); }

// An integer of at most kExactDigits bits and a power of ten of at most
// kExactPower are both exact in F, so one multiplication or division rounds
// correctly: the common short numbers need no call into the C library.
template <class F>
struct Exact;
template <>
struct Exact<double> {
    static constexpr std::uint64_t kLimit = std::uint64_t{1} << 53;
    // 10^22 is 2^22 times 5^22, and 5^22 is still below 2^53; 5^23 is not, so 10^23 would already
    // be inexact.
    static constexpr int kPower = 22;
    static constexpr double kTens[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                       1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
};
template <>
struct Exact<float> {
    static constexpr std::uint64_t kLimit = std::uint64_t{1} << 24;
    // 5^10 is 9765625, below 2^24 (16777216); 5^11 is above it.
    static constexpr int kPower = 10;
    static constexpr float kTens[] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f, 1e6f, 1e7f, 1e8f, 1e9f, 1e10f};
};

template <class F>
NumberTextResult Parse(const char* first, const char* last, F& value) {
    const char* p = first;
    const bool negative = p != last && *p == '-';
    if (negative) ++p;
    if (p == last) return {first, std::errc::invalid_argument};
    if (!IsDigit(*p) && *p != '.') {
        if (Word(p, last, "inf")) {
            value = negative ? -std::numeric_limits<F>::infinity() : std::numeric_limits<F>::infinity();
            return {Word(p, last, "infinity") ? p + 8 : p + 3, std::errc()};
        }
        if (Word(p, last, "nan")) {
            const char* end = p + 3;
            // The parenthesised part counts only when it is closed: "nan(12)" is read whole, while
            // "nan(12" stops after "nan".
            if (end != last && *end == '(') {
                const char* q = end + 1;
                while (q != last && (IsDigit(*q) || (*q >= 'a' && *q <= 'z') || (*q >= 'A' && *q <= 'Z') || *q == '_'))
                    ++q;
                if (q != last && *q == ')') end = q + 1;
            }
            value = negative ? -std::numeric_limits<F>::quiet_NaN() : std::numeric_limits<F>::quiet_NaN();
            return {end, std::errc()};
        }
        return {first, std::errc::invalid_argument};
    }

    // Significant digits (up to 19 fit in 64 bits) and the power of ten of the last one.
    std::uint64_t mantissa = 0;
    // Keeps counting past 19 while the mantissa stops growing; 19 nines still fit in 64 bits.
    // Leading zeros are not counted.
    int significant = 0;
    bool any = false, nonZero = false;
    long exponent = 0;
    for (; p != last && IsDigit(*p); ++p) {
        any = true;
        if (*p != '0' || significant > 0) {
            nonZero = true;
            if (++significant <= 19) mantissa = mantissa * 10 + static_cast<unsigned>(*p - '0');
        }
        // An integer digit left out of the mantissa still scales the number, so a 21-digit integer
        // ends with exponent 2.
        if (significant > 19) ++exponent;
    }
    if (p != last && *p == '.') {
        ++p;
        for (; p != last && IsDigit(*p); ++p) {
            any = true;
            if (*p != '0' || significant > 0) {
                nonZero = true;
                if (++significant <= 19) {
                    mantissa = mantissa * 10 + static_cast<unsigned>(*p - '0');
                    --exponent;
                }
            } else {
                // A zero before the first significant digit only moves the point: "0.05" gives
                // mantissa 5 and exponent -2.
                --exponent;
            }
        }
    }
    if (!any) return {first, std::errc::invalid_argument};
    if (p != last && (*p == 'e' || *p == 'E')) {
        const char* q = p + 1;
        const bool down = q != last && *q == '-';
        if (q != last && (*q == '-' || *q == '+')) ++q;
        // Without a digit here the exponent is not part of the number: "2e+" reads as 2 and stops
        // at the 'e'.
        if (q != last && IsDigit(*q)) {
            // Growth stops once the value reaches 100000000, so it stays below 10^9 and cannot
            // overflow, while the remaining digits are still consumed.
            long e = 0;
            for (; q != last && IsDigit(*q); ++q)
                if (e < 100000000) e = e * 10 + (*q - '0');
            exponent += down ? -e : e;
            p = q;
        }
    }
    const char* end = p;

    // Zero must be settled before the C library is asked, because a zero result there is taken as
    // underflow. "0e999" is therefore 0, and "-0" keeps its sign.
    if (!nonZero) {
        value = negative ? -F(0) : F(0);
        return {end, std::errc()};
    }
    if (significant <= 19 && mantissa <= Exact<F>::kLimit && exponent >= -Exact<F>::kPower &&
        exponent <= Exact<F>::kPower) {
        // For "1.25" the mantissa is 125 and the exponent -2, so the result is 125 / 100. Dividing
        // matters: 0.01 itself is not exact.
        F v = static_cast<F>(mantissa);
        if (exponent < 0)
            v /= Exact<F>::kTens[-exponent];
        else
            v *= Exact<F>::kTens[exponent];
        value = negative ? -v : v;
        return {end, std::errc()};
    }

    // The rest goes to the C library, which rounds correctly; its text is
    // exactly the span checked above, so it reads all of it.
    const std::size_t length = static_cast<std::size_t>(end - first);
    char small[80];
    std::string large;
    char* text = small;
    // The C functions need a terminator that the caller's range may lack, hence the copy. Up to 79
    // characters fit in the stack buffer with it; longer text goes to the heap.
    if (length >= sizeof small) {
        large.assign(first, length);
        text = large.data();
    } else {
        std::memcpy(small, first, length);
        small[length] = '\0';
    }
    char* stop = nullptr;
    const F v = ReadInLocale(text, &stop, F());
    if (stop != text + length) return {first, std::errc::invalid_argument};
    // A non-zero digit was seen, so 0 here means the value was too small. Subnormal results pass.
    if (std::isinf(v) || v == 0) return {end, std::errc::result_out_of_range};
    value = v;
    return {end, std::errc()};
}

#if defined(__cpp_lib_to_chars) || (defined(_GLIBCXX_RELEASE) && _GLIBCXX_RELEASE >= 11)
#define VELMORA_FLOAT_FROM_CHARS 1
template <class F>
NumberTextResult FromChars(const char* first, const char* last, F& value) {
    F v{};
    const auto r = std::from_chars(first, last, v, std::chars_format::general);
    if (r.ec == std::errc()) value = v;
    return {r.ptr, r.ec};
}
#endif

}  // namespace

NumberTextResult ParseNumberText(const char* first, const char* last, double& value) {
#if defined(VELMORA_FLOAT_FROM_CHARS)
    return FromChars(first, last, value);
#else
    return Parse(first, last, value);
#endif
}

NumberTextResult ParseNumberText(const char* first, const char* last, float& value) {
#if defined(VELMORA_FLOAT_FROM_CHARS)
    return FromChars(first, last, value);
#else
    return Parse(first, last, value);
#endif
}

namespace number_text_detail {
NumberTextResult ParseWithoutFromChars(const char* first, const char* last, double& value) {
    return Parse(first, last, value);
}
NumberTextResult ParseWithoutFromChars(const char* first, const char* last, float& value) {
    return Parse(first, last, value);
}
}  // namespace number_text_detail

}  // namespace velmora
