/*
 * Runs the same tables and random values through two number parsers, ParseNumberText and the
 * fallback that works without std::from_chars, so that both must give identical results. Each
 * check looks at the error code, at how far the parser read or at the value, and names the parser
 * that failed. The expected behaviour is that of std::from_chars: no leading space or plus sign, a
 * point as the decimal mark, and correct rounding to the target type.
 */
#include <velmora/support/number_text.h>

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {
namespace {

// Both implementations: the one in use, and the one for libraries without a
// floating-point std::from_chars (the same where the library has none).
template <class F>
struct Parser {
    const char* name;
    // Takes a begin and end pointer, so the text needs no terminating null, and writes the value
    // through the reference.
    NumberTextResult (*parse)(const char*, const char*, F&);
};
template <class F>
std::vector<Parser<F>> Parsers() {
    // The type of the parse member selects the overload for F, so the same two names serve both
    // float and double.
    return {{"in use", &ParseNumberText}, {"without from_chars", &number_text_detail::ParseWithoutFromChars}};
}

// One input and what both parsers must make of it. For an error, value is not used: the test
// checks that the output variable was left alone.
struct Case {
    const char* text;
    double value;      // expected when ec is success
    std::size_t read;  // characters consumed
    std::errc ec;
};

// The tie cases pin down the rounding. 9007199254740993 lies halfway between two doubles and goes
// to the even one. The text ending in 3125 is exactly halfway between 1.0 and the next double, and
// raising its last digit by one must move the result up, so no digit may be dropped. Out-of-range
// input still counts as read to its end, while invalid input consumes nothing.
TEST(NumberTextTest, ReadsWhatFromCharsReads) {
    const double inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {"1.5", 1.5, 3, std::errc()},
        {"-2.25e3", -2250, 7, std::errc()},
        {".5", 0.5, 2, std::errc()},
        {"5.", 5, 2, std::errc()},
        {"0.000123", 0.000123, 8, std::errc()},
        {"1E-2x", 0.01, 4, std::errc()},
        {"7e", 7, 1, std::errc()},  // an exponent needs digits
        {"7e+", 7, 1, std::errc()},
        {"0x1p3", 0, 1, std::errc()},  // no hexadecimal: "0" then 'x'
        {"12,5", 12, 2, std::errc()},  // the point is '.' whatever the locale
        {"inf", inf, 3, std::errc()},
        {"-Infinity", -inf, 9, std::errc()},
        {"infinit", inf, 3, std::errc()},
        {"123456789012345678901234567890", 1.2345678901234568e29, 30, std::errc()},
        {"9007199254740993", 9007199254740992.0, 16, std::errc()},                          // a tie rounds to even
        {"1.00000000000000011102230246251565404236316680908203125", 1.0, 55, std::errc()},  // exact tie
        {"1.00000000000000011102230246251565404236316680908203126", 1.0000000000000002, 55, std::errc()},
        {"4.9e-324", 4.9e-324, 8, std::errc()},
        {"2.2250738585072011e-308", 2.2250738585072011e-308, 23, std::errc()},
        {"1.7976931348623157e308", 1.7976931348623157e308, 22, std::errc()},
        {"0e999999", 0, 8, std::errc()},
        {"1e400", 0, 5, std::errc::result_out_of_range},
        {"-1e-400", 0, 7, std::errc::result_out_of_range},
        {"+1", 0, 0, std::errc::invalid_argument},
        {" 1", 0, 0, std::errc::invalid_argument},
        {"-", 0, 0, std::errc::invalid_argument},
        {".", 0, 0, std::errc::invalid_argument},
        {"-.e1", 0, 0, std::errc::invalid_argument},
        {"", 0, 0, std::errc::invalid_argument},
        {"in", 0, 0, std::errc::invalid_argument},
    };
    for (const auto& p : Parsers<double>())
        for (const auto& c : cases) {
            const std::string_view text(c.text);
            // 42 is not the value of any row, so finding it afterwards proves that a failed parse
            // wrote nothing.
            double v = 42;
            const auto r = p.parse(text.data(), text.data() + text.size(), v);
            EXPECT_EQ(r.ec, c.ec) << p.name << ": " << c.text;
            EXPECT_EQ(static_cast<std::size_t>(r.ptr - text.data()), c.read) << p.name << ": " << c.text;
            if (c.ec == std::errc()) {
                EXPECT_EQ(v, c.value) << p.name << ": " << c.text;
            } else {
                EXPECT_EQ(v, 42) << p.name << ": " << c.text << ": untouched";
            }
        }
}

TEST(NumberTextTest, SignsOfZeroAndNotANumber) {
    for (const auto& p : Parsers<double>()) {
        double v = 1;
        std::string_view text = "-0.0";
        p.parse(text.data(), text.data() + text.size(), v);
        EXPECT_EQ(v, 0) << p.name;
        // Negative zero compares equal to 0, so the sign needs its own check.
        EXPECT_TRUE(std::signbit(v)) << p.name;
        // NaN is unequal to itself, so these cases are tested with isnan outside the table. The
        // payload in brackets must be consumed along with the word.
        for (std::string_view nan : {"nan", "NaN", "nan(123_abc)", "-nan"}) {
            const auto r = p.parse(nan.data(), nan.data() + nan.size(), v);
            EXPECT_EQ(r.ptr, nan.data() + nan.size()) << p.name << ": " << nan;
            EXPECT_TRUE(std::isnan(v)) << p.name << ": " << nan;
        }
        text = "nan(oops";  // an unclosed payload is not part of the number
        EXPECT_EQ(p.parse(text.data(), text.data() + text.size(), v).ptr, text.data() + 3) << p.name;
    }
}

// The midpoint between 1.0f and the next float is 1.000000059604644775390625. The row ending in
// 626 is just above it and must round up; the one ending in 6249 is just below and must round
// down. Values too large or too small for a float report out of range even though a double could
// hold them.
TEST(NumberTextTest, FloatsRoundOnceFromTheText) {
    const struct {
        const char* text;
        float value;
        std::errc ec;
    } cases[] = {
        {"0.1", 0.1f, std::errc()},
        {"16777217", 16777216.0f, std::errc()},  // tie to even
        {"3.4028235e38", 3.4028235e38f, std::errc()},
        // Nearest float to the text is 1.00000006f; through a double it would be 1.0f.
        {"1.000000059604644775390626", 1.00000012f, std::errc()},
        {"1.0000000596046447753906249", 1.0f, std::errc()},
        {"1e-45", 1e-45f, std::errc()},
        {"3.5e38", 0, std::errc::result_out_of_range},
        {"1e-50", 0, std::errc::result_out_of_range},
    };
    for (const auto& p : Parsers<float>())
        for (const auto& c : cases) {
            const std::string_view text(c.text);
            float v = 42;
            const auto r = p.parse(text.data(), text.data() + text.size(), v);
            EXPECT_EQ(r.ec, c.ec) << p.name << ": " << c.text;
            if (c.ec == std::errc()) {
                EXPECT_EQ(v, c.value) << p.name << ": " << c.text;
            }
        }
}

// Every double written with its shortest digits, with 17 digits and with 25
// (beyond the fast path) reads back to itself; the same for floats.
TEST(NumberTextTest, RandomValuesReadBackExactly) {
    // The fixed seed gives the same sequence on each run, so a failure can be repeated.
    std::mt19937_64 random(27);
    char buf[64];
    for (int i = 0; i < 20000; ++i) {
        const std::uint64_t bits = random();
        double d;
        std::memcpy(&d, &bits, sizeof d);
        // Random bits can form an infinity or NaN, which have no digits to read back. Skipping
        // here also skips the float check of this round.
        if (!std::isfinite(d)) continue;
        const auto shortest = std::to_chars(buf, buf + sizeof buf, d);
        // The three strings are built in order from one buffer. The shortest form must come first,
        // since the snprintf calls overwrite buf and shortest.ptr would no longer mark the end of
        // its text.
        for (const auto& text :
             {std::string(buf, shortest.ptr),
              std::string(buf, static_cast<std::size_t>(std::snprintf(buf, sizeof buf, "%.17g", d))),
              std::string(buf, static_cast<std::size_t>(std::snprintf(buf, sizeof buf, "%.25e", d)))}) {
            for (const auto& p : Parsers<double>()) {
                double back = 0;
                const auto r = p.parse(text.data(), text.data() + text.size(), back);
                ASSERT_EQ(r.ec, std::errc()) << p.name << ": " << text;
                ASSERT_EQ(r.ptr, text.data() + text.size()) << p.name << ": " << text;
                ASSERT_EQ(back, d) << p.name << ": " << text;
            }
        }
        // The float takes the upper 32 bits of the same draw, so it needs its own test for
        // infinity, NaN and zero.
        const auto fbits = static_cast<std::uint32_t>(bits >> 32);
        float f;
        std::memcpy(&f, &fbits, sizeof f);
        if (!std::isfinite(f) || f == 0) continue;
        const auto fr = std::to_chars(buf, buf + sizeof buf, f);
        for (const auto& p : Parsers<float>()) {
            float fback = 0;
            // std::to_chars writes no terminating null, and buf may hold older text past fr.ptr,
            // so the end pointer is what limits the parse.
            ASSERT_EQ(p.parse(buf, fr.ptr, fback).ec, std::errc()) << p.name << ": " << std::string(buf, fr.ptr);
            ASSERT_EQ(fback, f) << p.name << ": " << std::string(buf, fr.ptr);
        }
    }
}

}  // namespace
}  // namespace velmora
