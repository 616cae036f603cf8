#pragma once
// Decimal floating-point text to a double or float, read as std::from_chars
// reads it in the general format: an optional '-', digits with an optional
// point, an optional exponent ("1.5", "-.5", "2e-3"), or "inf", "infinity",
// "nan", "nan(chars)" in any case. No leading '+', no white space, no
// hexadecimal. The result is correctly rounded and independent of the
// process locale. Every standard library we build with has this for
// integers, not all of them for floating point.
#include <system_error>

namespace velmora {

struct NumberTextResult {
    const char* ptr;  // first character not read (`first` when nothing was read)
    std::errc ec;     // invalid_argument: no number; result_out_of_range: `value` untouched
};

// On success `value` holds the number and `ptr` points past it. A finite
// number whose value rounds to infinity, or a non-zero one that rounds to
// zero, is out of range.
NumberTextResult ParseNumberText(const char* first, const char* last, double& value);
NumberTextResult ParseNumberText(const char* first, const char* last, float& value);

namespace number_text_detail {
// The implementation used where the standard library has no floating-point
// std::from_chars (libc++ 14); ParseNumberText uses the library's where it
// has one (several times faster on long digit strings). Both are tested.
NumberTextResult ParseWithoutFromChars(const char* first, const char* last, double& value);
NumberTextResult ParseWithoutFromChars(const char* first, const char* last, float& value);
}  // namespace number_text_detail

}  // namespace velmora
