/*
 * Checks Format and FormatTo by comparing their output with fixed UTF-8 text, mostly through
 * tables of value, format and expected string. The small types in fmt_test give the formatter
 * different ways to find a value's text: a ToText that returns a string, a ToString member, a
 * ToText that takes a specifier, and an enum with none of these. The round-trip test has no fixed
 * table: it lays out the std::to_chars digits a second way and compares the two texts over edge
 * values and generated ones. Malformed formats must end in a FormatException. The tests share no
 * state, so they can run in any order.
 */
#include <velmora/support/format.h>

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <velmora/support/errors.h>

namespace fmt_test {
enum class Color { Red, Green };
// Found by the formatter for Color, so Green prints as "Green" and not as its number.
std::string ToText(Color c) { return c == Color::Red ? "Red" : "Green"; }
// Has no ToText, so it prints as its underlying number: A gives "3". The one-byte underlying type
// also shows that the number is not printed as a character.
enum class Plain : std::uint8_t { A = 3 };
struct Point {
    int x, y;
    // Calls Format from within a Format call, so formatting a Point nests one call in another.
    std::string ToString() const { return velmora::Format("({0}, {1})", x, y); }
};
struct Money {
    long cents;
};
// A type with its own format specifiers.
void ToText(std::string& out, const Money& m, std::string_view specifier) {
    // Any specifier other than "short", including none at all, takes the "USD " form. The text is
    // appended to out, which may already hold the output that precedes the placeholder.
    out += specifier == "short" ? "$" : "USD ";
    // Dividing by 100.0 keeps the cents: 1250 becomes 12.5 and prints as "12.50". An integer
    // division would give 12.
    velmora::AppendText(out, m.cents / 100.0, "F2");
}
}  // namespace fmt_test

namespace velmora {
namespace {

struct NumberCase {
    std::string format;
    std::string expected;
};

// The values go in as long long, so these rows cover the 64-bit signed path only. In "{0:#,##0,}"
// the comma after the last digit place divides by 1000: 1234567 becomes 1234.567 and rounds to
// "1,235". E2 writes at least three exponent digits and G3 at least two. INT64_MIN is there
// because its magnitude does not fit in a long long, so negating it before printing would
// overflow.
TEST(FormatTest, IntegersWithStandardAndCustomFormats) {
    const struct {
        long long value;
        const char* format;
        const char* expected;
    } cases[] = {
        {42, "{0}", "42"},
        {-42, "{0}", "-42"},
        {42, "[{0,5}]", "[   42]"},
        {42, "[{0,-5}]", "[42   ]"},
        {7, "{0:D3}", "007"},
        {-7, "{0:D3}", "-007"},
        {255, "{0:X}", "FF"},
        {255, "{0:x4}", "00ff"},
        {1234567, "{0:N0}", "1,234,567"},
        {1234567, "{0:N}", "1,234,567.00"},
        {-1234, "{0:N1}", "-1,234.0"},
        {5, "{0:F2}", "5.00"},
        {7, "{0:000}", "007"},
        {1234567, "{0:#,##0}", "1,234,567"},
        {1234567, "{0:#,##0,}", "1,235"},
        {0, "[{0:#}]", "[]"},
        {12345, "{0:E2}", "1.23E+004"},
        {12345, "{0:G3}", "1.23E+04"},
        {12345, "{0:G}", "12345"},
        {1, "{0:P0}", "100 %"},
        {-5, "{0:0;(0)}", "(5)"},
        {0, "{0:0;(0);zero}", "zero"},
        {INT64_MIN, "{0}", "-9223372036854775808"},
        {INT64_MIN, "{0:N0}", "-9,223,372,036,854,775,808"},
    };
    for (const auto& c : cases) EXPECT_EQ(Format(c.format, c.value), c.expected) << c.format;
}

// The same value -1 gives 4, 8 or 16 hex digits depending on its type, so the formatter must keep
// the argument's width and not widen everything to 64 bits first. UINT64_MAX checks that an
// unsigned value keeps its signedness; read as signed it would print "-1".
TEST(FormatTest, HexUsesTheWidthOfTheArgumentType) {
    EXPECT_EQ(Format("{0:X}", -1), "FFFFFFFF");
    EXPECT_EQ(Format("{0:X}", static_cast<std::int16_t>(-1)), "FFFF");
    EXPECT_EQ(Format("{0:X}", -1LL), "FFFFFFFFFFFFFFFF");
    EXPECT_EQ(Format("{0:X2}", static_cast<std::uint8_t>(10)), "0A");
    EXPECT_EQ(Format("{0}", UINT64_MAX), "18446744073709551615");
}

TEST(FormatTest, FloatingPoint) {
    const struct {
        double value;
        const char* format;
        const char* expected;
    } cases[] = {
        {3.14159, "{0:F2}", "3.14"},
        {2.5, "{0:F0}", "3"},  // half away from zero
        {0.125, "{0:F2}", "0.13"},
        {-0.125, "{0:F2}", "-0.13"},
        {2.675, "{0:F2}", "2.67"},  // the double is just below 2.675
        {0.0001, "{0:F2}", "0.00"},
        {1234.5, "{0:N2}", "1,234.50"},
        {-1234.567, "{0:N2}", "-1,234.57"},
        {999.996, "{0:N2}", "1,000.00"},
        {0.1, "{0}", "0.1"},
        {1.0 / 3.0, "{0}", "0.3333333333333333"},
        {1e20, "{0}", "1E+20"},
        {1.5e-5, "{0}", "1.5E-05"},
        {0.0001, "{0}", "0.0001"},
        {123456789012345.0, "{0}", "123456789012345"},
        {1e15, "{0}", "1000000000000000"},
        {-0.0, "{0}", "-0"},
        {12345.678, "{0:E2}", "1.23E+004"},
        {12345.678, "{0:e}", "1.234568e+004"},
        {0.1234, "{0:P1}", "12.3 %"},
        {1234.5, "{0:C}",
         "\xC2\xA4"
         "1,234.50"},
        {-1, "{0:C}",
         "(\xC2\xA4"
         "1.00)"},
        {3.14159, "{0:0.00}", "3.14"},
        {1234.5, "{0:#,##0.00}", "1,234.50"},
        {1.5, "{0:0.###}", "1.5"},
        {0.5, "{0:.00}", ".50"},
        {0.25, "{0:0%}", "25%"},
        {-1.25, "{0:0.0;(0.0)}", "(1.3)"},
        {5, "{0:'#'0}", "#5"},
        {0.1 + 0.2, "{0:0.00000000000000000}", "0.30000000000000000"},
        {1.0 / 0.0, "{0}", "Infinity"},
        {-1.0 / 0.0, "{0:F2}", "-Infinity"},
        {0.0 / 0.0, "{0}", "NaN"},
    };
    for (const auto& c : cases) EXPECT_EQ(Format(c.format, c.value), c.expected) << c.format << " " << c.value;
    // A float must be shortened as a float. Widened to double first, 0.1f would print as
    // 0.10000000149011612.
    EXPECT_EQ(Format("{0}", 0.1f), "0.1");
}

// A formatted value beside the text expected of it.
struct Formatted {
    // Holding finished text lets one table mix int, long long, float and double arguments, which a
    // table with a typed value column could not do without converting them.
    std::string actual;
    std::string expected;
};

// Custom formats place digits from the right, and surplus leading digits go before the first
// place: 1234 in "00-00" gives "12-34". Each comma at the end of the integer part divides by 1000,
// so "0,," turns 2500000 into 2.5 and then "3". A percent sign multiplies by 100 and a per mille
// sign by 1000, unless quoted: 12 with a quoted percent stays "12%". The section is settled after
// rounding, which is why 0.001 with two decimals lands in the zero section.
TEST(FormatTest, CustomNumericFormatsPlaceDigitsLiteralsAndExponents) {
    const Formatted cases[] = {
        {Format("{0:00-00}", 1234), "12-34"},
        {Format("{0:(###) ###-####}", 5551234567LL), "(555) 123-4567"},
        {Format("{0:0.00E+0}", 1234), "1.23E+3"},
        {Format("{0:0.0e-00}", 0.000123), "1.2e-04"},
        {Format("{0:0E0}", 12345.0), "1E4"},
        {Format("{0:0.0E+00}", 0.0), "0.0E+00"},
        {Format("{0:#E+0}", 0.5), "5E-1"},
        {Format("{0:0\xE2\x80\xB0}", 5), "5000\xE2\x80\xB0"},
        {Format("{0:0.0%}", 0.1234), "12.3%"},
        {Format("{0:0'%'}", 12), "12%"},
        {Format("{0:0;(0)}", -0.001), "0"},  // rounds to zero: no sign, no negative section
        {Format("{0:0.00;(0.00);zero}", 0.001), "zero"},
        {Format("{0:#,##0.0;(#,##0.0)}", -1234.56), "(1,234.6)"},
        {Format("{0:0,0}", 1234), "1,234"},
        {Format("{0:0,,}", 2500000), "3"},
        {Format("{0:000.##}", 12), "012"},
        {Format("{0:0}", 0.5), "1"},
        {Format("{0:0}", 1e20), "100000000000000000000"},
        {Format("{0:0.0000000000}", 0.1f), "0.1000000000"},  // 7 digits of a float
        {Format("{0:0.00}", 1234.5678), "1234.57"},
        {Format("{0:0 'items'}", 5), "5 items"},
        {Format("{0:\\#0}", 42), "#42"},
        {Format("{0:0\\\xE2\x82\xAC}", 5), "5\xE2\x82\xAC"},
        // A trailing backslash or an unclosed quote ends the format.
        {Format("{0:0'}", 5), "5"},
        {Format("{0:0\\}", 5), "5"},
        {Format("{0}{1:0\\}", "a", 5), "a5"},
        {Format("{0}{1:0'x}", "a", 5), "a5x"},
        {Format("{0:0.0\"}", 2.25), "2.3"},
        {Format("{0:0.00}", -0.5), "-0.50"},
        {Format("{0:#.##}", -0.5), "-.5"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.actual, c.expected);
}

// Standard formats with a precision round the stored binary value, not its shortest decimal text.
// 1.005 is stored slightly below the half and gives "1.00", while 12.345 is stored slightly above
// and gives "12.35". For 0.1f, F10 shows "0.1000000015" where the custom format above stops at
// seven significant digits and pads with zeros.
TEST(FormatTest, StandardFormatsUseTheExactBinaryValue) {
    const Formatted cases[] = {
        {Format("{0:F0}", 1e23), "99999999999999991611392"},
        {Format("{0:E20}", 0.1), "1.00000000000000005551E-001"},
        {Format("{0:F20}", 0.1), "0.10000000000000000555"},
        {Format("{0:G17}", 0.1), "0.10000000000000001"},
        {Format("{0:F10}", 0.1f), "0.1000000015"},
        {Format("{0:F3}", 0.1245), "0.124"},  // just below the half: 0.124499999...
        {Format("{0:E2}", 0.1245), "1.24E-001"},
        {Format("{0:F3}", 0.3125), "0.313"},  // an exact half rounds away from zero
        {Format("{0:E2}", 0.3125), "3.13E-001"},
        {Format("{0:G2}", 125.0), "1.3E+02"},
        {Format("{0:F2}", 12.345), "12.35"},
        {Format("{0:F2}", 1.005), "1.00"},
        {Format("{0:N2}", 0.005), "0.01"},
        {Format("{0:F30}", 1.5), "1.500000000000000000000000000000"},
        {Format("{0:P1}", 0.0005), "0.1 %"},
        {Format("{0:R}", 9007199254740992.0), "9007199254740992"},
        {Format("{0:R}", 16777216.0f), "16777216"},
        {Format("{0}", 1e16), "10000000000000000"},
        {Format("{0}", 1e17), "1E+17"},
        {Format("{0}", 1e7f), "10000000"},
        {Format("{0}", 1e9f), "1E+09"},
        {Format("{0}", 5e-324), "5E-324"},
        {Format("{0}", 1.7976931348623157e308), "1.7976931348623157E+308"},
        {Format("{0}", 12345678901234567890.0), "1.2345678901234567E+19"},
        {Format("{0}", -0.0), "-0"},
        {Format("{0:G}", -0.0), "-0"},
        {Format("{0:R}", -0.0), "-0"},
        {Format("{0:F2}", -0.0), "-0.00"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.actual, c.expected);
    // The smallest positive double is about 4.94e-324, so 323 zeros follow the point before its
    // first digit. The prefix compared is 2 + 323 + 5 = 330 characters.
    EXPECT_EQ(Format("{0:F400}", 5e-324).substr(0, 330), "0." + std::string(323, '0') + "49406");
    // An oversized precision must be refused with an exception.
    EXPECT_THROW(Format("{0:F1234567890}", 1.5), FormatException);
}

// The plain form's text against the shortest scientific digits laid out by
// hand: fixed from 1E-04 up to 17 integer digits (9 for a float), else
// "d.dddE+XX". Values around both ends of the fixed range and spread over
// every exponent.
template <class T>
std::string ShortestLaidOut(T v) {
    char buf[64];
    // Without a precision argument, std::to_chars gives the fewest digits that read back to the
    // same value of type T. It writes no terminating null, so r.ptr marks the end of the text.
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    const std::string text(buf, r.ptr);
    const std::size_t e = text.find('e');
    const bool negative = text[0] == '-';
    std::string digits;
    // Collects the significant digits without sign or point: "-2.5e-03" leaves "25". The sign is
    // put back when the output is built, which also keeps the minus of negative zero.
    for (char c : text.substr(negative ? 1 : 0, e - (negative ? 1 : 0)))
        if (c != '.') digits += c;
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
    // std::stoi accepts the sign and the leading zero, so "-03" gives -3. This is the power of ten
    // of the first digit.
    const int exponent = std::stoi(text.substr(e + 1));
    std::string out = negative ? "-" : "";
    // The upper limit depends on T: 1e16 is still written in full as a double, while 1e9f already
    // becomes "1E+09".
    if (exponent < -4 || exponent >= (sizeof(T) == sizeof(float) ? 9 : 17)) {
        out += digits.substr(0, 1);
        if (digits.size() > 1) out += "." + digits.substr(1);
        // The sign is written separately, so only the magnitude is padded, to two digits: 5 gives
        // "05" and 308 stays "308".
        const int magnitude = exponent < 0 ? -exponent : exponent;
        return out + (exponent < 0 ? "E-" : "E+") + (magnitude < 10 ? "0" : "") + std::to_string(magnitude);
    }
    // Digits "25" with exponent -3 need two zeros after the point: "0.0025".
    if (exponent < 0) return out + "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
    // Number of digits before the point. For 1234.5 the digits are "12345" and the exponent is 3,
    // so the split comes after 4 digits. For 1e7f the single digit "1" is filled up with 7 zeros
    // to 8 places.
    const auto whole = static_cast<std::size_t>(exponent + 1);
    if (digits.size() <= whole) return out + digits + std::string(whole - digits.size(), '0');
    return out + digits.substr(0, whole) + "." + digits.substr(whole);
}

TEST(FormatTest, PlainFormIsTheShortestRoundTrip) {
    // These values sit on the limits: 1e-4 and its lower neighbour fall on either side of the
    // switch to exponent form, and the gap between doubles changes at 9007199254740992, which is 2
    // to the 53rd.
    std::vector<double> doubles = {1e-4,
                                   std::nextafter(1e-4, 0.0),
                                   9007199254740992.0,
                                   std::nextafter(9007199254740992.0, 0.0),
                                   4503599627370497.0,
                                   0.3,
                                   2.5e-3};
    std::vector<float> floats = {1e-4f, std::nextafter(1e-4f, 0.0f), 16777216.0f, 16777215.0f, 0.3f, 8388609.5f};
    // A fixed seed makes a failure repeatable. It must not be zero, because the shifts and xors
    // below would then return zero forever.
    std::uint64_t state = 0x9E3779B97F4A7C15ULL;
    const auto next = [&] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    for (int i = 0; i < 20000; ++i) {
        // One draw feeds both values. For the wide one, the exponent field is reduced modulo
        // 0x7FF, so it never becomes all ones and the value is never an infinity or NaN; its sign
        // and mantissa bits are kept.
        const std::uint64_t bits = next();
        // Exponents over the whole range, and a dense band around the fixed range.
        const double wide = std::bit_cast<double>((bits & ~(0x7FFULL << 52)) | ((bits >> 52) % 0x7FF) << 52);
        // The upper 52 bits make a factor from 1 up to but not including 2, and the power of two
        // runs from -17 to 52. Those magnitudes fit a float too, so the cast below cannot
        // overflow.
        const double band = std::ldexp(1.0 + static_cast<double>(bits >> 12) * 0x1p-52,
                                       static_cast<int>(bits % 70) - 17);
        doubles.push_back(wide);
        doubles.push_back(i % 2 ? -band : band);
        floats.push_back(static_cast<float>(i % 2 ? -band : band));
    }
    // ASSERT stops at the first mismatch instead of reporting thousands, and hexfloat shows the
    // exact value that failed.
    for (double v : doubles) ASSERT_EQ(Format("{0}", v), ShortestLaidOut(v)) << std::hexfloat << v;
    for (float v : floats) ASSERT_EQ(Format("{0}", v), ShortestLaidOut(v)) << std::hexfloat << v;
    EXPECT_EQ(Format("{0:R}", 2.5e-3), "0.0025");
    EXPECT_EQ(Format("{0:g}", 1234.5f), "1234.5");
}

// The emoji takes four bytes but two UTF-16 units, so width 5 adds three spaces. The accented
// letter takes two bytes but one unit, so width 3 adds two. A width smaller than the text never
// cuts it.
TEST(FormatTest, WidthCountsUtf16Units) {
    const Formatted cases[] = {
        {Format("[{0,5}]", "\xF0\x9F\x98\x80"), "[   \xF0\x9F\x98\x80]"},
        {Format("[{0,-4}]", "\xF0\x9F\x98\x80x"), "[\xF0\x9F\x98\x80x ]"},
        {Format("[{0,3}]", "\xC3\xA9"), "[  \xC3\xA9]"},
        {Format("[{0,1}]", "\xF0\x9F\x98\x80"), "[\xF0\x9F\x98\x80]"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.actual, c.expected);
}

TEST(FormatTest, TextFormsOfOtherValues) {
    const std::optional<int> none;
    const std::optional<int> five = 5;
    const std::string s = "str";
    const std::u16string wide = u"h\u00e9\U0001F600";
    const int* nullPtr = nullptr;
    EXPECT_EQ(Format("{0} {1}", true, false), "True False");
    EXPECT_EQ(Format("{0}{1}{2}", 'a', s, std::string_view("v")), "astrv");
    EXPECT_EQ(Format("{0}", wide), "h\xC3\xA9\xF0\x9F\x98\x80");
    // An empty optional and a bare nullptr both print as nothing, with no exception.
    EXPECT_EQ(Format("[{0}][{1}][{2}]", none, five, nullptr), "[][5][]");
    // A typed null pointer prints as an address, unlike a null const char*, which counts as empty
    // text.
    EXPECT_EQ(Format("{0}", nullPtr), "0x0");
    EXPECT_EQ(Format("[{0}]", static_cast<const char*>(nullptr)), "[]");
    EXPECT_EQ(Format("{0} {1}", fmt_test::Color::Green, fmt_test::Plain::A), "Green 3");
    EXPECT_EQ(Format("{0}", fmt_test::Point{1, 2}), "(1, 2)");
    // One argument is formatted twice, each time with the specifier of its own placeholder.
    EXPECT_EQ(Format("{0} {0:short}", fmt_test::Money{1250}), "USD 12.50 $12.50");
    EXPECT_EQ(Format("{0}", InvalidOperationException("bad")), "System.InvalidOperationException: bad");
    // Formats that make no sense for text are ignored; width counts characters.
    EXPECT_EQ(Format("{0:F2}|{1,3}|", "x", "\xC3\xA9"), "x|  \xC3\xA9|");
}

TEST(FormatTest, BracesAndArgumentOrder) {
    EXPECT_EQ(Format("{{0}}"), "{0}");
    // The first two braces make a literal one and the third opens the placeholder. After it
    // closes, the remaining pair makes the literal closing brace.
    EXPECT_EQ(Format("{{{0}}}", 5), "{5}");
    EXPECT_EQ(Format("{1}-{0}-{1}", "a", "b"), "b-a-b");
    EXPECT_EQ(Format("{0}::Initialize", "Boot"), "Boot::Initialize");
    // Spaces are accepted after the index and around the width. D2 gives "03", and the negative
    // width pads it on the right to four places.
    EXPECT_EQ(Format("{0 , -4 :D2}|", 3), "03  |");
    EXPECT_EQ(Format("no placeholders"), "no placeholders");
}

TEST(FormatTest, MalformedFormatsThrow) {
    // Two arguments are passed with each of these, so "{2}" is well formed but out of range. "{
    // 0}" shows that a space before the index is refused, although one after it is allowed.
    const char* bad[] = {"{", "}", "a } b", "{0", "{a}", "{-1}", "{0,}", "{0,x}", "{0:F2", "{0:{}", "{ 0}", "{2}"};
    for (const char* f : bad) EXPECT_THROW(Format(f, 1, 2), FormatException) << f;
    EXPECT_THROW(Format("{0}", 1) + Format("{1}", 1), FormatException);
    // D and X apply to integers only, so a double is refused even where its specifier is a known
    // one.
    EXPECT_THROW(Format("{0:D2}", 1.5), FormatException);
    EXPECT_THROW(Format("{0:Q}", 1), FormatException);
    EXPECT_THROW(Format("{0:X}", 1.5), FormatException);
}

TEST(FormatTest, FormatToAppendsAndKeepsArgumentsByReference) {
    int value = 1;
    // The argument is held by reference, so value must outlive args. A temporary passed here would
    // be gone by the time FormatTo runs.
    const FormatArgs args(value);
    value = 2;  // formatted when asked, not when captured
    std::string out = "x=";
    FormatTo(out, "{0}", args);
    EXPECT_EQ(out, "x=2");
}

}  // namespace
}  // namespace velmora
