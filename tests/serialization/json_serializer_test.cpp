/*
 * Checks the mapping between C++ values and JSON text in both directions, from single numbers up
 * to polymorphic objects. A type takes part through a static Describe function, or
 * DescribeJsonEnum for an enum, which lists its fields or values and their markers. The scalar
 * tests wrap a value in Box, write it with Write and read it with ReadBack; a failed conversion
 * appears as a console error and a zero value, not as an exception. Broken JSON syntax does raise
 * an exception. The polymorphic tests depend on the process-wide TypeRegistry, which their fixture
 * installs and removes around a test.
 */
#include <velmora/serialization/json_serializer.h>

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <velmora/foundation/exceptions.h>
#include "json_console_capture.h"
#include <velmora/platform/engine/console.h>
#include <velmora/serialization/json_text.h>
#include <velmora/support/errors.h>
#include <velmora/support/type_registry.h>

namespace velmora::serialization {
namespace {

using platform::engine::LogType;
using testing::ConsoleCapture;

// Described without AsString, so a field of this type is written as its number: Interstitial gives
// 2. As a dictionary key it is written by name.
enum class AdUnit : std::int32_t { Banner = 0, Video = 1, Interstitial = 2, Rewarded = 3 };
inline void DescribeJsonEnum(JsonEnumDescriptor<AdUnit>& d) {
    d.Value(AdUnit::Banner, "Banner")
        .Value(AdUnit::Video, "Video")
        .Value(AdUnit::Interstitial, "Interstitial")
        .Value(AdUnit::Rewarded, "Rewarded");
}

enum class Features : std::uint32_t { None = 0, Sound = 1, Music = 2, Haptics = 4 };
// Flags lets a value combine names, and AsString writes text instead of a number: 5 is 1 + 4 and
// gives "Sound, Haptics". The value 8 has no name and is written as the quoted number "8".
inline void DescribeJsonEnum(JsonEnumDescriptor<Features>& d) {
    d.Value(Features::None, "None")
        .Value(Features::Sound, "Sound")
        .Value(Features::Music, "Music")
        .Value(Features::Haptics, "Haptics")
        .Flags()
        .AsString();
}

// One field of type V under the key "v".
template <class V>
struct Box {
    // Value-initialised, so a field that was not in the text is seen as zero, false or empty.
    V v{};
    static void Describe(JsonTypeDescriptor<Box>& d) { d.Field("v", &Box::v); }
};
// The same single field with AsString, which puts numbers, booleans and character codes in quotes
// and writes an enum by name.
template <class V>
struct QuotedBox {
    V v{};
    static void Describe(JsonTypeDescriptor<QuotedBox>& d) { d.Field("v", &QuotedBox::v).AsString(); }
};

template <class V>
std::string Write(const V& v) {
    return Json::SerializeToString(Box<V>{v});
}
// A null result records a failure and gives V{}, so the calling test goes on with its other
// checks.
template <class V>
V ReadBack(const std::string& text) {
    auto box = Json::DeserializeFromString<Box<V>>(text);
    EXPECT_NE(box, nullptr);
    return box ? std::move(box->v) : V{};
}
// Needs operator== on V, so NaN cannot be checked here. Negative zero compares equal to zero,
// which means that its sign is covered by the text comparison and not by the value.
template <class V>
void ExpectRoundTrip(const V& v, const std::string& text) {
    SCOPED_TRACE(text);
    EXPECT_EQ(Write(v), text);
    EXPECT_EQ(ReadBack<V>(text), v);
}

TEST(JsonSerializerScalars, WriteExactTextsAndReadThemBack) {
    ConsoleCapture console;
    ExpectRoundTrip(true, R"({"v":true})");
    ExpectRoundTrip(false, R"({"v":false})");
    ExpectRoundTrip(std::int8_t{-128}, R"({"v":-128})");
    ExpectRoundTrip(std::uint8_t{255}, R"({"v":255})");
    ExpectRoundTrip(std::int16_t{-32768}, R"({"v":-32768})");
    ExpectRoundTrip(std::uint16_t{65535}, R"({"v":65535})");
    ExpectRoundTrip(std::int32_t{-7}, R"({"v":-7})");
    ExpectRoundTrip(std::uint32_t{4000000000u}, R"({"v":4000000000})");
    ExpectRoundTrip(std::int64_t{INT64_MIN}, R"({"v":-9223372036854775808})");
    // UINT64_MAX needs 64 significant bits and a double has 53, so it would not come back exact if
    // integers were read through one.
    ExpectRoundTrip(std::uint64_t{UINT64_MAX}, R"({"v":18446744073709551615})");
    ExpectRoundTrip(1.5f, R"({"v":1.5})");
    ExpectRoundTrip(0.1f, R"({"v":0.1})");
    ExpectRoundTrip(0.1, R"({"v":0.1})");
    ExpectRoundTrip(-2.5e-300, R"({"v":-2.5E-300})");
    ExpectRoundTrip(char16_t{'A'}, R"({"v":65})");
    ExpectRoundTrip(char16_t{7}, R"({"v":7})");
    // The expected text is pieced together because a raw literal cannot hold a byte escape. It
    // shows that the quote, the backslash and the newline are escaped, while the two UTF-8 bytes
    // of the accented letter are written as they are.
    ExpectRoundTrip(std::string("a\"b\\c\n\xC3\xA9"), R"({"v":"a\"b\\c\n)"
                                                      "\xC3\xA9"
                                                      R"("})");
    ExpectRoundTrip(std::string(), R"({"v":""})");
    // An empty optional and an optional holding an empty string stay apart: null against a pair of
    // quotes.
    ExpectRoundTrip(std::optional<std::string>(), R"({"v":null})");
    ExpectRoundTrip(std::optional<std::string>(""), R"({"v":""})");
    ExpectRoundTrip(AdUnit::Interstitial, R"({"v":2})");
    ExpectRoundTrip(Features::Sound, R"({"v":"Sound"})");
    ExpectRoundTrip(static_cast<Features>(5), R"({"v":"Sound, Haptics"})");
    ExpectRoundTrip(static_cast<Features>(8), R"({"v":"8"})");
    EXPECT_EQ(console.Count(LogType::Error, "Can't parse"), 0u);
}

TEST(JsonSerializerScalars, NotANumberIsQuotedAndReadsBack) {
    // JSON has no number token for infinity or NaN, so they travel as quoted names. NaN is tested
    // with isnan, since it is unequal to itself.
    EXPECT_EQ(Write(std::numeric_limits<double>::infinity()), R"({"v":"Infinity"})");
    EXPECT_TRUE(std::isnan(ReadBack<double>(Write(std::nan("")))));
    EXPECT_EQ(ReadBack<float>(R"({"v":"-Infinity"})"), -std::numeric_limits<float>::infinity());
}

TEST(JsonSerializerScalars, DateTimesAndTimeSpans) {
    using namespace std::chrono;
    const JsonDateTime t = sys_days(year(2024) / 2 / 29) + hours(23) + minutes(5) + seconds(9);
    ExpectRoundTrip(t, R"({"v":"2024-02-29T23:05:09"})");
    ExpectRoundTrip(JsonTimeSpan(seconds(3661)), R"({"v":"01:01:01"})");
    // One tick is 100 nanoseconds, so JsonTimeSpan(5) is 0.0000005 seconds. A fraction is written
    // with seven digits and left out when it is zero, as in the line above.
    ExpectRoundTrip(JsonTimeSpan(days(2) + hours(3) + JsonTimeSpan(5)), R"({"v":"2.03:00:00.0000005"})");
    ExpectRoundTrip(-JsonTimeSpan(milliseconds(1500)), R"({"v":"-00:00:01.5000000"})");
    EXPECT_EQ(ReadBack<JsonDateTime>(R"({"v":"2024-01-02 03:04"})"),
              sys_days(year(2024) / 1 / 2) + hours(3) + minutes(4));
    // An offset is taken off to reach the stored time: 03:04:05 at +01:00 becomes 02:04:05.
    EXPECT_EQ(ReadBack<JsonDateTime>(R"({"v":"2024-01-02T03:04:05+01:00"})"),
              sys_days(year(2024) / 1 / 2) + hours(2) + minutes(4) + seconds(5));
    // A lone number counts days.
    EXPECT_EQ(ReadBack<JsonTimeSpan>(R"({"v":"3"})"), JsonTimeSpan(days(3)));
}

TEST(JsonSerializerScalars, FloatingPointWritesTheFormattersGeneralText) {
    // Among these cases 1e16 is still written in plain digits and 1e17 with an exponent; at the
    // small end 0.0001 is plain and 1e-5 is not. The exponent has a sign and at least two digits.
    // 12345678901234567890 comes out with 17 digits, which are enough to read the same double
    // back.
    ExpectRoundTrip(1e17, R"({"v":1E+17})");
    ExpectRoundTrip(1e16, R"({"v":10000000000000000})");
    ExpectRoundTrip(100000.0, R"({"v":100000})");
    ExpectRoundTrip(0.0001, R"({"v":0.0001})");
    ExpectRoundTrip(1e-5, R"({"v":1E-05})");
    ExpectRoundTrip(12345678901234567890.0, R"({"v":1.2345678901234567E+19})");
    ExpectRoundTrip(-0.0, R"({"v":-0})");
    ExpectRoundTrip(1e-5f, R"({"v":1E-05})");
    ExpectRoundTrip(16777216.0f, R"({"v":16777216})");
    ExpectRoundTrip(3.4028235e38f, R"({"v":3.4028235E+38})");
    // Infinity is already a quoted name, and AsString does not quote it a second time.
    EXPECT_EQ(Json::SerializeToString(QuotedBox<double>{std::numeric_limits<double>::infinity()}),
              R"({"v":"Infinity"})");
    EXPECT_EQ(Json::SerializeToString(Box<std::map<double, int>>{{{1e17, 2}}}), R"({"v":{"1E+17":2}})");
    EXPECT_EQ(Json::SerializeToString(Box<std::map<double, int>>{{{std::nan(""), 1}}}), R"({"v":{"NaN":1}})");
}

// A number text read as a double and as a float; nullopt: refused with the
// conversion error.
struct NumberText {
    const char* text;
    std::optional<double> asDouble;
    // Kept apart from asDouble because a text can fit one type and not the other: 1e39 is finite
    // as a double and infinite as a float.
    std::optional<float> asFloat;
};

TEST(JsonSerializerScalars, NumberTextFollowsTheInvariantNumberStyles) {
    const double inf = std::numeric_limits<double>::infinity();
    const float finf = std::numeric_limits<float>::infinity();
    // Refused are double signs, signs on both sides, a space after a sign or between digits, a
    // comma with no digit before it or after the decimal point, and an exponent without digits.
    // Parentheses or a trailing minus make a number negative, so (5) is -5, and commas between
    // digits are skipped wherever they stand, so 1,2,3 is 123. Too large a value becomes infinity
    // and too small a one a zero with its sign; neither counts as an error.
    const NumberText cases[] = {
        {"+-5", std::nullopt, std::nullopt},
        {"--5", std::nullopt, std::nullopt},
        {"inf", std::nullopt, std::nullopt},
        {"-inf", std::nullopt, std::nullopt},
        {"1.5,3", std::nullopt, std::nullopt},
        {",5", std::nullopt, std::nullopt},
        {"1e", std::nullopt, std::nullopt},
        {"1e+", std::nullopt, std::nullopt},
        {".", std::nullopt, std::nullopt},
        {"0x10", std::nullopt, std::nullopt},
        {"1 000", std::nullopt, std::nullopt},
        {"(-5)", std::nullopt, std::nullopt},
        {"-5-", std::nullopt, std::nullopt},
        {"- 5", std::nullopt, std::nullopt},
        {"(5)", -5, -5},
        {" ( 2.5 ) ", -2.5, -2.5f},
        {"5-", -5, -5},
        {"1,", 1, 1},
        {" 1,234.5 ", 1234.5, 1234.5f},
        {"1,2,3", 123, 123},
        {"+5", 5, 5},
        {".5", 0.5, 0.5f},
        {"5.", 5, 5},
        {"-1.5E+3", -1500, -1500},
        {"1e-400", 0.0, 0.0f},
        {"-1e-400", -0.0, -0.0f},
        {"1e400", inf, finf},
        {"-1e400", -inf, -finf},
        {"1e39", 1e39, finf},
        {"1e-50", 1e-50, 0.0f},
        {"1e99999999999999999999", inf, finf},
        {"Infinity", inf, finf},
        {"-INFINITY", -inf, -finf},
        {"+infinity", inf, finf},
        {"1.00000005960464477539062500000001", 1.0000000596046448, 1.0000001f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The number is put in quotes, so the JSON reader takes it as a string and does not itself
        // object to texts such as (5).
        const std::string json = std::string(R"({"v":")") + c.text + "\"}";
        ConsoleCapture console;
        const double d = ReadBack<double>(json);
        EXPECT_EQ(console.Count(LogType::Error, "Can't parse and match type"), c.asDouble ? 0u : 1u);
        if (c.asDouble) {
            EXPECT_EQ(d, *c.asDouble);
            // 0.0 and -0.0 compare equal, so the sign bit is compared apart; -1e-400 must give the
            // negative zero.
            EXPECT_EQ(std::signbit(d), std::signbit(*c.asDouble));
        }
        console.Clear();
        // The last case needs a direct conversion to float. Its text lies just above 1 + 2^-24,
        // the midpoint between the floats 1 and 1.0000001. As a double it lands exactly on that
        // midpoint, which would then round to the even neighbour 1; read directly, it gives
        // 1.0000001.
        const float f = ReadBack<float>(json);
        EXPECT_EQ(console.Count(LogType::Error, "Can't parse and match type"), c.asFloat ? 0u : 1u);
        if (c.asFloat) {
            EXPECT_EQ(f, *c.asFloat);
        }
    }
    // NaN in any case; a bare number token beyond the range reads as well.
    EXPECT_TRUE(std::isnan(ReadBack<double>(R"({"v":"nan"})")));
    EXPECT_TRUE(std::isnan(ReadBack<float>(R"({"v":"-NaN"})")));
    ConsoleCapture console;
    // Without quotes the reader has to accept the token first; the range rules are the same as for
    // quoted text.
    EXPECT_EQ(ReadBack<double>(R"({"v":1e400})"), inf);
    EXPECT_EQ(ReadBack<float>(R"({"v":-1e400})"), -finf);
    EXPECT_EQ(ReadBack<double>(R"({"v":1e-400})"), 0.0);
    EXPECT_EQ(console.Count(LogType::Error, ""), 0u);
}

TEST(JsonSerializerScalars, DateTextInTheInvariantGeneralFormats) {
    using namespace std::chrono;
    const JsonDateTime jan2 = sys_days(year(2020) / 1 / 2);
    const JsonDateTime at = jan2 + hours(3) + minutes(4) + seconds(5);
    // Numeric dates are month first unless the year leads, so 1/2/2020 is 2 January and 13/02/2020
    // is refused. A weekday name must match the date. Offsets end at 14:00, and -14:00 adds
    // fourteen hours. With PM an hour below 12 gains twelve, so 0:30 PM is 12:30, while 13:00 PM
    // stays 13:00 and 13:00 AM is refused. The T form needs two hour digits; the form with a space
    // does not.
    const struct {
        const char* text;
        std::optional<JsonDateTime> expected;
    } cases[] = {
        {"01/02/2020 03:04:05", at},
        {"1/2/2020", jan2},
        {"1/2/20", jan2},
        {"01/02/2020 3:04:05 AM", at},
        {"01/02/2020 3:04:05 PM", at + hours(12)},
        {"01/02/2020 12:00 AM", jan2},
        {"2020/1/2", jan2},
        {"2020-1-2", jan2},
        {"2020.01.02", jan2},
        {"2 Jan 2020", jan2},
        {"02-January-2020", jan2},
        {"Jan 2, 2020", jan2},
        {"january 2 2020 03:04:05", at},
        {"Thu, 02 Jan 2020 03:04:05 GMT", at},
        {"Thursday, 2 January 2020", jan2},
        {"Fri, 02 Jan 2020 03:04:05 GMT", std::nullopt},  // not a Friday
        {"2020-01-02t03:04:05z", at},
        {"2020-01-02T03:04:05.1234567Z", at},
        {"2020-01-02T03:04:05+0100", at - hours(1)},
        {"2020-01-02T03:04:05-14:00", at + hours(14)},
        {"2020-01-02T03:04:05+15:00", std::nullopt},
        {"2020-01-02T03:04:05+02:60", std::nullopt},
        {"2020-01-02T03:04:05+14:01", std::nullopt},
        {"2020-02-30", std::nullopt},
        {"13/02/2020", std::nullopt},
        {"2020-01-02T24:00:00", std::nullopt},
        {"2020-01-02T3:04:05", std::nullopt},  // the round-trip form has a two-digit hour
        {"2020-01-02 3:04:05", at},
        {"01/02/2020 13:00 PM", jan2 + hours(13)},
        {"01/02/2020 13:00 AM", std::nullopt},
        {"01/02/2020 0:30 PM", jan2 + hours(12) + minutes(30)},
        {"03:04:05 01/02/2020", at},
        {"2020-01-02 junk", std::nullopt},
        {"Foo 2 2020", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        ConsoleCapture console;
        const auto value = ReadBack<JsonDateTime>(std::string(R"({"v":")") + c.text + "\"}");
        EXPECT_EQ(console.Count(LogType::Error, "Can't parse and match type"), c.expected ? 0u : 1u);
        if (c.expected) {
            EXPECT_EQ(value, *c.expected);
        }
    }
}

TEST(JsonSerializerScalars, TimeSpanTextInTheInvariantFormats) {
    using namespace std::chrono;
    // One number means days, two mean hours and minutes, four start with days. Three are hours,
    // minutes and seconds unless the first exceeds 23; then they are days, hours and minutes, so
    // 24:00:00 is 24 days and 24:60:00 fails on an hour of 60. That second reading takes no
    // fraction. Fractions have one to seven digits. The largest span is the int64 limit in ticks,
    // 10675199.02:48:05.4775807; one tick more is refused, though the negative side reaches one
    // tick further.
    const struct {
        const char* text;
        std::optional<JsonTimeSpan> expected;
    } cases[] = {
        {"1:02:03:04", days(1) + hours(2) + minutes(3) + seconds(4)},
        {"1:02:03:04.5", days(1) + hours(2) + minutes(3) + seconds(4) + milliseconds(500)},
        {"1.02:03:04", days(1) + hours(2) + minutes(3) + seconds(4)},
        {"1.02:03", days(1) + hours(2) + minutes(3)},
        {"0000000001:00:00", hours(1)},
        {"00:00:00.0000001", JsonTimeSpan(1)},
        {"-00:00:00.0000001", JsonTimeSpan(-1)},
        {" 02:03 ", hours(2) + minutes(3)},
        {"10675199", days(10675199)},
        {"10675199.02:48:05.4775807", JsonTimeSpan(std::numeric_limits<std::int64_t>::max())},
        {"-10675199.02:48:05.4775808", JsonTimeSpan(std::numeric_limits<std::int64_t>::min())},
        {"10675200", std::nullopt},
        {"10675199.02:48:05.4775808", std::nullopt},
        {"00:00:00.12345678", std::nullopt},
        {"24:00:00", days(24)},  // hours beyond a day: d:hh:mm
        {"99:23:59", days(99) + hours(23) + minutes(59)},
        {"24:00", std::nullopt},
        {"24:00:00.5", std::nullopt},
        {"24:60:00", std::nullopt},
        {"1:2.5", std::nullopt},
        {"1.2:3:4.5", days(1) + hours(2) + minutes(3) + seconds(4) + milliseconds(500)},
        {"00:60:00", std::nullopt},
        {"1.5", std::nullopt},
        {"1:02:03:04:05", std::nullopt},
        {"1.02:03:04:05", std::nullopt},
        {"00:00:00.", std::nullopt},
        {"--1", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        ConsoleCapture console;
        const auto value = ReadBack<JsonTimeSpan>(std::string(R"({"v":")") + c.text + "\"}");
        EXPECT_EQ(console.Count(LogType::Error, "Can't parse and match type"), c.expected ? 0u : 1u);
        if (c.expected) {
            EXPECT_EQ(value, *c.expected);
        }
    }
}

TEST(JsonSerializerScalars, AsStringQuotesNumbersBoolsAndCharacters) {
    EXPECT_EQ(Json::SerializeToString(QuotedBox<int>{7}), R"({"v":"7"})");
    EXPECT_EQ(Json::SerializeToString(QuotedBox<bool>{true}), R"({"v":"true"})");
    // A character is written as its code, so A gives "65" and not "A".
    EXPECT_EQ(Json::SerializeToString(QuotedBox<char16_t>{u'A'}), R"({"v":"65"})");
    EXPECT_EQ(Json::SerializeToString(QuotedBox<AdUnit>{AdUnit::Rewarded}), R"({"v":"Rewarded"})");
    EXPECT_EQ(Json::DeserializeFromString<QuotedBox<int>>(R"({"v":"7"})")->v, 7);
    EXPECT_EQ(Json::DeserializeFromString<QuotedBox<AdUnit>>(R"({"v":"Rewarded"})")->v, AdUnit::Rewarded);
}

// One text read as five types, with the value expected from each. A type that cannot use the text
// gives zero. i32Fails covers the int32_t read alone, because the errors of the other four are
// cleared first.
struct ConversionCase {
    const char* json;
    std::int64_t i64;  // Box<int64_t>
    std::int32_t i32;  // Box<int32_t>
    bool flag;         // Box<bool>
    double number;     // Box<double>
    AdUnit unit;       // Box<AdUnit>
    bool i32Fails;     // conversion error logged for int32_t
};

class JsonSerializerConversion : public ::testing::TestWithParam<ConversionCase> {};

TEST_P(JsonSerializerConversion, ConvertsTextOrLogsAndZeroes) {
    ConsoleCapture console;
    const auto& c = GetParam();
    EXPECT_EQ(ReadBack<std::int64_t>(c.json), c.i64);
    EXPECT_EQ(ReadBack<bool>(c.json), c.flag);
    EXPECT_EQ(ReadBack<double>(c.json), c.number);
    EXPECT_EQ(ReadBack<AdUnit>(c.json), c.unit);
    console.Clear();
    EXPECT_EQ(ReadBack<std::int32_t>(c.json), c.i32);
    EXPECT_EQ(console.Count(LogType::Error, "Can't parse and match type for field: v with value"),
              c.i32Fails ? 1u : 0u);
}

TEST(JsonSerializerErrors, OneReadLogsTenErrorsAndCountsTheRest) {
    ConsoleCapture console;
    struct Case {
        int bad;
        std::size_t lines;  // conversion lines
        const char* more;   // the closing line, or nothing
    };
    // Ten lines is the limit for one read: with 25000 bad elements ten are logged and the closing
    // line counts the other 24990. Exactly ten need no closing line.
    const Case cases[] = {{3, 3, nullptr}, {10, 10, nullptr}, {25000, 10, "... and 24990 more errors"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bad);
        console.Clear();
        std::string text = "{\"v\": [";
        for (int i = 0; i < c.bad; ++i) text += i ? ",\"x\"" : "\"x\"";
        text += "]}";
        auto read = Json::DeserializeFromString<Box<std::vector<std::int32_t>>>(text);
        ASSERT_TRUE(read);
        EXPECT_EQ(read->v.size(), static_cast<std::size_t>(c.bad));
        EXPECT_EQ(console.Count(LogType::Error, "Can't parse and match type"), c.lines);
        EXPECT_EQ(console.Count(LogType::Error, "more errors"), c.more ? 1u : 0u);
        if (c.more) EXPECT_EQ(console.Count(LogType::Error, c.more), 1u);
    }
    // The next read starts its own count.
    console.Clear();
    ASSERT_TRUE(Json::DeserializeFromString<Box<std::int32_t>>(R"({"v": "y"})"));
    EXPECT_EQ(console.Count(LogType::Error, "Can't parse and match type"), 1u);
}

// A quoted number may have spaces around it and one sign. Digits give an AdUnit even where no
// member has that value, hence the cast of 12, and a name works too. 3000000000 fits int64_t and
// double but not the 32 bits of int32_t and AdUnit, which give zero. Thousands separators are
// accepted for double and refused for the integers. null gives zeros without an int32_t error, and
// so does the quoted word.
INSTANTIATE_TEST_SUITE_P(
    Texts, JsonSerializerConversion,
    ::testing::Values(ConversionCase{R"({"v":"abc"})", 0, 0, false, 0, AdUnit::Banner, true},
                      ConversionCase{R"({"v":" 12 "})", 12, 12, false, 12, static_cast<AdUnit>(12), false},
                      ConversionCase{R"({"v":"+3"})", 3, 3, false, 3, AdUnit::Rewarded, false},
                      ConversionCase{R"({"v":"+-1"})", 0, 0, false, 0, AdUnit::Banner, true},  // one sign at most
                      ConversionCase{R"({"v":" TRUE "})", 0, 0, true, 0, AdUnit::Banner, true},
                      ConversionCase{R"({"v":"Video"})", 0, 0, false, 0, AdUnit::Video, true},
                      ConversionCase{R"({"v":"1,234.5"})", 0, 0, false, 1234.5, AdUnit::Banner, true},
                      ConversionCase{R"({"v":3000000000})", 3000000000, 0, false, 3e9, static_cast<AdUnit>(0), true},
                      ConversionCase{R"({"v":null})", 0, 0, false, 0, AdUnit::Banner, false},
                      ConversionCase{R"({"v":"null"})", 0, 0, false, 0, AdUnit::Banner, false}));

TEST(JsonSerializerScalars, NullTextGivesNullEvenWhenQuoted) {
    // The quoted word is taken as null as well, so an optional string cannot receive the four
    // letters null as its text.
    EXPECT_EQ(ReadBack<std::optional<std::string>>(R"({"v":"null"})"), std::nullopt);
    EXPECT_EQ(ReadBack<std::optional<std::string>>(R"({"v":null})"), std::nullopt);
    EXPECT_EQ(ReadBack<std::string>(R"({"v":null})"), "");
    EXPECT_EQ(ReadBack<std::optional<std::string>>(R"({"v":"x"})"), "x");
}

TEST(JsonSerializerScalars, CharactersFromTextOrCode) {
    EXPECT_EQ(ReadBack<char16_t>(R"({"v":"\u00e9"})"), u'\u00e9');
    // One character stands for itself, so "7" is the digit with code 55; several digits are read
    // as a code, so "65" is A. 70000 exceeds the 65535 that char16_t can hold, which logs an error
    // and gives zero.
    EXPECT_EQ(ReadBack<char16_t>(R"({"v":"7"})"), u'7');
    EXPECT_EQ(ReadBack<char16_t>(R"({"v":"65"})"), u'A');
    ConsoleCapture console;
    EXPECT_EQ(ReadBack<char16_t>(R"({"v":"70000"})"), u'\0');
    EXPECT_EQ(console.Count(LogType::Error, "Can't parse and match type"), 1u);
}

// ---------------------------------------------------------------------------
// Collections.

TEST(JsonSerializerCollections, ListsArraysAndMultiDimensionalArrays) {
    ExpectRoundTrip(std::vector<int>{}, R"({"v":[]})");
    ExpectRoundTrip(std::vector<std::string>{"a", "b"}, R"({"v":["a","b"]})");
    ExpectRoundTrip(std::vector<std::vector<int>>{{1, 2}, {}, {3}}, R"({"v":[[1,2],[],[3]]})");
    ExpectRoundTrip(std::array<int, 3>{1, 2, 3}, R"({"v":[1,2,3]})");
    ExpectRoundTrip(std::array<std::array<int, 3>, 2>{{{1, 2, 3}, {4, 5, 6}}}, R"({"v":[[1,2,3],[4,5,6]]})");
    ExpectRoundTrip(std::optional<std::vector<int>>(), R"({"v":null})");
    // A missing index leaves its slot as it was; extra members are ignored.
    EXPECT_EQ((ReadBack<std::array<int, 3>>(R"({"v":[9]})")), (std::array<int, 3>{9, 0, 0}));
    EXPECT_EQ((ReadBack<std::array<int, 2>>(R"({"v":[1,2,3]})")), (std::array<int, 2>{1, 2}));
}

TEST(JsonSerializerCollections, ListReadingReplacesContentAndNamesBadElements) {
    ConsoleCapture console;
    Box<std::vector<int>> box{{5, 6}};
    auto read = Json::DeserializeFromString<Box<std::vector<int>>>(R"({"v":[1,"x",3]})");
    // The error names the element by its index in the list, here array[1], and a zero keeps its
    // place so that 3 remains third.
    EXPECT_EQ(read->v, (std::vector<int>{1, 0, 3}));
    EXPECT_EQ(console.Count(LogType::Error, "Can't parse and match type for field: array[1] with value 'x'"), 1u);
}

TEST(JsonSerializerCollections, Dictionaries) {
    ConsoleCapture console;
    ExpectRoundTrip(std::map<std::string, int>{{"a", 1}, {"b", 2}}, R"({"v":{"a":1,"b":2}})");
    // Enum keys are written by name although AdUnit values are written as numbers, and the integer
    // keys below become quoted text, since a JSON key is a string.
    ExpectRoundTrip(std::map<AdUnit, std::string>{{AdUnit::Banner, "x"}, {AdUnit::Rewarded, "y"}},
                    R"({"v":{"Banner":"x","Rewarded":"y"}})");
    ExpectRoundTrip(std::map<int, std::vector<int>>{{1, {2}}}, R"({"v":{"1":[2]}})");
    ExpectRoundTrip(std::map<std::string, int>{{"q\"uote", 1}}, R"({"v":{"q\"uote":1}})");
    // Keys that do not convert are skipped with an error.
    EXPECT_EQ((ReadBack<std::map<int, int>>(R"({"v":{"x":1,"2":3}})")), (std::map<int, int>{{2, 3}}));
    EXPECT_EQ(console.Count(LogType::Error, "Can't parse and match type for field: key with value 'x'"), 1u);
}

// Has the ordering std::map needs but no text form, which makes it unusable as a JSON key.
struct KeyClass {
    int k = 0;
    bool operator<(const KeyClass& o) const { return k < o.k; }
};

TEST(JsonSerializerCollections, DictionaryWithClassKeysLogsAndWritesNull) {
    ConsoleCapture console;
    std::map<KeyClass, int> m{{KeyClass{1}, 2}};
    // An unusable key type costs the whole dictionary: the field becomes null, with a single
    // error.
    EXPECT_EQ(Write(m), R"({"v":null})");
    EXPECT_EQ(console.Count(LogType::Error, "can't be used as a key in serialized dictionary!"), 1u);
}

// ---------------------------------------------------------------------------
// Classes, markers, aliases.

class Marked {
public:
    std::string appId;
    int count = 3;
    int dropped = 1;
    int nonSerialized = 2;
    int reincluded = 4;

    // Private leaves a field out unless SerializeField or Serialize brings it back, Serialize also
    // overrides NonSerialized, and DontSerialize wins over SerializeField. The members are public
    // in C++ and private just by their marker, which lets the test read them.
    static void Describe(JsonTypeDescriptor<Marked>& d) {
        d.Field("appId", &Marked::appId).As("app_id");
        d.Field("count", &Marked::count);
        d.Field("dropped", &Marked::dropped).DontSerialize();
        d.Field("nonSerialized", &Marked::nonSerialized).NonSerialized();
        d.Field("reincluded", &Marked::reincluded).NonSerialized().Serialize();
        d.Field("hidden", &Marked::hidden).Private();
        d.Field("engineField", &Marked::engineField).Private().SerializeField();
        d.Field("mine", &Marked::mine).Private().Serialize();
        d.Field("mineButDropped", &Marked::mineButDropped).Private().SerializeField().DontSerialize();
    }
    int hidden = 5;
    int engineField = 6;
    int mine = 7;
    int mineButDropped = 8;
};

TEST(JsonSerializerObjects, MarkersDecideWhichFieldsTakePart) {
    Marked m;
    m.appId = "x";
    EXPECT_EQ(Json::SerializeToString(m), R"({"app_id":"x","count":3,"reincluded":4,"engineField":6,"mine":7})");
    // The input offers 0 for the excluded fields, whose initial values are not 0, so a field that
    // was read by mistake would show.
    auto read = Json::DeserializeFromString<Marked>(
        R"({"app_id":"y","count":9,"dropped":0,"nonSerialized":0,"reincluded":0,"hidden":0,"engineField":0,"mine":0,"mineButDropped":0})");
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->appId, "y");
    EXPECT_EQ(read->count, 9);
    EXPECT_EQ(read->dropped, 1);
    EXPECT_EQ(read->nonSerialized, 2);
    EXPECT_EQ(read->reincluded, 0);
    EXPECT_EQ(read->hidden, 5);
    EXPECT_EQ(read->engineField, 0);
    EXPECT_EQ(read->mine, 0);
    EXPECT_EQ(read->mineButDropped, 8);
    // The declared name matches too; keys are case-sensitive; unknown keys are ignored.
    read = Json::DeserializeFromString<Marked>(R"({"appId":"z","Count":1,"other":{"a":1}})");
    // This read makes a new object, so count shows its initial 3 and not the 9 from before.
    EXPECT_EQ(read->appId, "z");
    EXPECT_EQ(read->count, 3);
}

struct Tooling {};
struct WithToolingField {
    int a = 1;
    int b = 2;
    static void Describe(JsonTypeDescriptor<WithToolingField>& d) {
        d.Field("a", &WithToolingField::a);
        d.Field("b", &WithToolingField::b).Marker<Tooling>();
    }
};

TEST(JsonSerializerObjects, IgnoreListDropsFieldsWithThatMarker) {
    JsonSerializationArgs args;
    args.dontSerializeFieldAttributesTypes.emplace_back(typeid(Tooling));
    // Calls the writer underneath SerializeToString with its own arguments, which is how the
    // ignore list gets in; the text collects in args.builder. Without the list, b is written as
    // usual.
    detail::WriteValue(args, WithToolingField{}, nullptr);
    EXPECT_EQ(args.builder, R"({"a":1})");
    EXPECT_EQ(Json::SerializeToString(WithToolingField{}), R"({"a":1,"b":2})");
}

struct BaseRecord {
    std::string id = "b";
    static void Describe(JsonTypeDescriptor<BaseRecord>& d) { d.Field("id", &BaseRecord::id); }
};
struct DerivedRecord : BaseRecord {
    int level = 2;
    static void Describe(JsonTypeDescriptor<DerivedRecord>& d) {
        // Base is called before Field, yet level is written ahead of id: the position of the call
        // does not put the base fields first.
        d.Base<BaseRecord>();
        d.Field("level", &DerivedRecord::level);
    }
};

TEST(JsonSerializerObjects, DerivedFieldsComeFirst) {
    EXPECT_EQ(Json::SerializeToString(DerivedRecord{}), R"({"level":2,"id":"b"})");
    auto read = Json::DeserializeFromString<DerivedRecord>(R"({"id":"q","level":5})");
    EXPECT_EQ(read->id, "q");
    EXPECT_EQ(read->level, 5);
}

// Holds described objects in an optional, in both kinds of owning pointer and in a list. An empty
// optional or pointer is written as null, an empty list as [].
struct Nested {
    std::optional<DerivedRecord> maybe;
    std::unique_ptr<BaseRecord> owned;
    std::shared_ptr<DerivedRecord> shared;
    std::vector<BaseRecord> list;
    static void Describe(JsonTypeDescriptor<Nested>& d) {
        d.Field("maybe", &Nested::maybe);
        d.Field("owned", &Nested::owned);
        d.Field("shared", &Nested::shared);
        d.Field("list", &Nested::list);
    }
};

TEST(JsonSerializerObjects, NestedObjectsAndNullOwners) {
    EXPECT_EQ(Json::SerializeToString(Nested{}), R"({"maybe":null,"owned":null,"shared":null,"list":[]})");
    const std::string text =
        R"({"maybe":{"level":1,"id":"m"},"owned":{"id":"o"},"shared":{"level":3,"id":"s"},"list":[{"id":"1"},{"id":"2"}]})";
    auto read = Json::DeserializeFromString<Nested>(text);
    ASSERT_TRUE(read->maybe && read->owned && read->shared);
    EXPECT_EQ(read->maybe->id, "m");
    EXPECT_EQ(read->owned->id, "o");
    EXPECT_EQ(read->shared->level, 3);
    ASSERT_EQ(read->list.size(), 2u);
    EXPECT_EQ(read->list[1].id, "2");
    EXPECT_EQ(Json::SerializeToString(*read), text);
    // null resets an owner that had a value.
    read = Json::DeserializeFromString<Nested>(R"({"maybe":null,"owned":"null"})");
    EXPECT_FALSE(read->maybe);
}

template <bool Direct>
struct Bag {
    std::vector<int> items;
    int tag = 9;
    // begin and end are what make the type count as enumerable, so without Directly it is written
    // as a plain list of its elements and tag is left out.
    auto begin() const { return items.begin(); }
    auto end() const { return items.end(); }
    static void Describe(JsonTypeDescriptor<Bag>& d) {
        if (Direct) d.Directly();
        d.Field("items", &Bag::items);
        d.Field("tag", &Bag::tag);
    }
};

TEST(JsonSerializerObjects, EnumerableTypesAreListsUnlessWrittenDirectly) {
    EXPECT_EQ(Json::SerializeToString(Bag<false>{{1, 2}}), "[1,2]");
    EXPECT_EQ(Json::SerializeToString(Bag<true>{{1, 2}}), R"({"items":[1,2],"tag":9})");
    EXPECT_EQ(Json::DeserializeFromString<Bag<true>>(R"({"items":[3],"tag":1})")->items, std::vector<int>{3});
}

// ---------------------------------------------------------------------------
// Polymorphic values.

class IShape {
public:
    virtual ~IShape() = default;
    virtual double Area() const = 0;
};
class Square : public IShape {
public:
    double side = 1;
    double Area() const override { return side * side; }
    static void Describe(JsonTypeDescriptor<Square>& d) {
        // The name is what core_InstanceType carries, and Implements ties the class to the
        // interface under which Drawing holds it.
        d.Name("Velmora.Tests.Square, Tests").Implements<IShape>();
        d.Field("side", &Square::side);
    }
};
class LabelledSquare : public Square {
public:
    std::string label;
    static void Describe(JsonTypeDescriptor<LabelledSquare>& d) {
        d.Name("Velmora.Tests.LabelledSquare, Tests").Base<Square>();
        d.Field("label", &LabelledSquare::label);
    }
};
// Shows when the type name is written: where the declared type is the interface, as in main and
// more, and where EncodeInstanceType asks for it, as in plain. The pointer to the class Square
// gets no name, so its text does not say when the object was of a derived class.
struct Drawing {
    std::unique_ptr<IShape> main;
    std::vector<std::shared_ptr<IShape>> more;
    std::unique_ptr<Square> concrete;
    Square plain;
    static void Describe(JsonTypeDescriptor<Drawing>& d) {
        d.Field("main", &Drawing::main);
        d.Field("more", &Drawing::more);
        d.Field("concrete", &Drawing::concrete);
        d.Field("plain", &Drawing::plain).EncodeInstanceType();
    }
};

// The mapper finds polymorphic types through the installed type registry.
class JsonSerializerPolymorphic : public ::testing::Test {
protected:
    static TypeCatalogue Shapes() {
        TypeCatalogue catalogue;
        JsonTypes::Declare<Square>(catalogue);
        // FormerName lets a text that names the type differently still find this entry.
        JsonTypes::Declare<LabelledSquare>(catalogue).FormerName("Velmora.Old.TaggedSquare, OldTests");
        return catalogue;
    }
    void SetUp() override { TypeRegistry::Install(std::make_shared<TypeRegistry>(Shapes())); }
    // The registry is process-wide, so it is removed to keep these shapes out of later tests.
    void TearDown() override { TypeRegistry::Install(nullptr); }
};

TEST_F(JsonSerializerPolymorphic, WritesAndReadsTheInstanceType) {
    Drawing d;
    auto sq = std::make_unique<LabelledSquare>();
    sq->side = 2;
    sq->label = "big";
    d.main = std::move(sq);
    d.more.push_back(std::make_shared<Square>());
    d.concrete = std::make_unique<LabelledSquare>();
    const std::string text = Json::SerializeToString(d);
    // The derived field label precedes side from the base. concrete holds a LabelledSquare, so
    // label appears there although no type name does.
    EXPECT_EQ(text, R"({"main":{"core_InstanceType":"Velmora.Tests.LabelledSquare, Tests","label":"big","side":2},)"
                    R"("more":[{"core_InstanceType":"Velmora.Tests.Square, Tests","side":1}],)"
                    R"("concrete":{"label":"","side":1},)"
                    R"("plain":{"core_InstanceType":"Velmora.Tests.Square, Tests","side":1}})");
    auto read = Json::DeserializeFromString<Drawing>(text);
    ASSERT_NE(read->main, nullptr);
    auto* labelled = dynamic_cast<LabelledSquare*>(read->main.get());
    ASSERT_NE(labelled, nullptr);
    EXPECT_EQ(labelled->label, "big");
    EXPECT_EQ(read->main->Area(), 4);
    ASSERT_EQ(read->more.size(), 1u);
    EXPECT_NE(dynamic_cast<Square*>(read->more[0].get()), nullptr);
}

TEST_F(JsonSerializerPolymorphic, FormerNamesVersionsUnknownAndUnrelatedTypes) {
    ConsoleCapture console;
    auto read = Json::DeserializeFromString<Drawing>(
        R"({"main":{"core_InstanceType":"Velmora.Old.TaggedSquare, OldTests, Version=1.0.0.0","label":"o"}})");
    // The former name is matched with its Version part left aside, and the object is of the class
    // registered under the current name.
    ASSERT_NE(dynamic_cast<LabelledSquare*>(read->main.get()), nullptr);
    read = Json::DeserializeFromString<Drawing>(R"({"main":{"core_InstanceType":"Nope.Type, X"}})");
    // With an unknown name there is no type to build for the abstract IShape, so the pointer stays
    // null.
    EXPECT_EQ(read->main, nullptr);
    EXPECT_EQ(console.Count(LogType::Error, "Unknown type 'Nope.Type, X'"), 1u);
    // A registered type that is no Square falls back to the declared type.
    TypeCatalogue more = Shapes();
    more.Add<DerivedRecord>("Velmora.Tests.Record, Tests").FieldDescriptions(JsonTypes::Entry<DerivedRecord>());
    TypeRegistry::Install(std::make_shared<TypeRegistry>(more));
    read = Json::DeserializeFromString<Drawing>(
        R"({"concrete":{"core_InstanceType":"Velmora.Tests.Record, Tests","side":3}})");
    ASSERT_NE(read->concrete, nullptr);
    // Here the declared type is concrete, so the read goes on with a plain Square and still uses
    // side: 3 * 3 is 9.
    EXPECT_EQ(typeid(*read->concrete), typeid(Square));
    EXPECT_EQ(read->concrete->Area(), 9);
    EXPECT_EQ(console.Count(LogType::Error, "named by core_InstanceType is no"), 1u);
    auto root = Json::DeserializeFromString<IShape>(R"({"core_InstanceType":"Velmora.Tests.Square, Tests","side":3})");
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->Area(), 9);
    // Without a type name an interface at the root cannot be built, and the result is null.
    EXPECT_EQ(Json::DeserializeFromString<IShape>(R"({"side":3})"), nullptr);
}

TEST_F(JsonSerializerPolymorphic, ObjectsMadeThroughTheRegistryOutliveIt) {
    auto read = Json::DeserializeFromString<Drawing>(
        R"({"more":[{"core_InstanceType":"Velmora.Tests.LabelledSquare, Tests","label":"kept"}]})");
    ASSERT_EQ(read->more.size(), 1u);
    TypeRegistry::Install(nullptr);  // the entry that deletes the object stays with it
    auto* labelled = dynamic_cast<LabelledSquare*>(read->more[0].get());
    ASSERT_NE(labelled, nullptr);
    EXPECT_EQ(labelled->label, "kept");
    // The deletion itself is part of the test: it runs with no registry installed.
    read.reset();
}

class Circle : public IShape {
public:
    double r = 1;
    double Area() const override { return 3 * r * r; }
    // No name here: the type registry supplies it.
    static void Describe(JsonTypeDescriptor<Circle>& d) {
        d.Implements<IShape>();
        d.Field("r", &Circle::r);
    }
};

TEST_F(JsonSerializerPolymorphic, TypesDeclaredInTheTypeRegistry) {
    // This catalogue replaces the one from SetUp and lists just Circle. Square still gets its name
    // in the output, because its own description supplies it.
    TypeCatalogue catalogue;
    catalogue.Add<Circle>("Velmora.Tests.Circle, Tests")
        .Implements<IShape>()
        .FormerName("Velmora.Tests.Round")
        .FieldDescriptions(JsonTypes::Entry<Circle>());
    TypeRegistry::Install(std::make_shared<TypeRegistry>(catalogue));
    Drawing d;
    d.main = std::make_unique<Circle>();
    EXPECT_EQ(Json::SerializeToString(d),
              R"({"main":{"core_InstanceType":"Velmora.Tests.Circle, Tests","r":1},"more":[],"concrete":null,)"
              R"("plain":{"core_InstanceType":"Velmora.Tests.Square, Tests","side":1}})");
    auto read = Json::DeserializeFromString<Drawing>(R"({"main":{"core_InstanceType":"Velmora.Tests.Round","r":2}})");
    ASSERT_NE(dynamic_cast<Circle*>(read->main.get()), nullptr);
    EXPECT_EQ(read->main->Area(), 12);
    TypeRegistry::Install(std::make_shared<TypeRegistry>(TypeCatalogue{}));
}

// ---------------------------------------------------------------------------
// Trees, custom serialization and the completion hook.

class Custom : public ICustomJsonSerialization {
public:
    std::string word;
    std::shared_ptr<PropertyTree> Serialize() const override {
        auto t = std::make_shared<PropertyTree>();
        // The added mark shows that the text came from this method and not from a field-by-field
        // description. Reading does not take it off, so a round trip would change word.
        t->AddProperty("w", word + "!");
        return t;
    }
    void Deserialize(const PropertyTree& tree) override { word = tree.GetProperty("w", "?"); }
};

struct Hooked : IDeserializationCallback {
    int a = 0;
    int calls = 0;
    int aAtCall = -1;
    std::shared_ptr<PropertyTree> raw;
    Custom custom;
    // Runs once per read, after the fields are filled; aAtCall proves this by holding the value of
    // a at that moment, 4 in the test and not 0.
    void OnDeserialization(const void* sender) override {
        ++calls;
        aAtCall = a;
        EXPECT_EQ(sender, nullptr);
    }
    static void Describe(JsonTypeDescriptor<Hooked>& d) {
        d.Field("a", &Hooked::a);
        // Members that are not JSON fields still have to be named, because the description check
        // refuses a gap between a and raw.
        d.Skip(&Hooked::calls).Skip(&Hooked::aAtCall);
        d.Field("raw", &Hooked::raw);
        d.Field("custom", &Hooked::custom);
    }
};

TEST(JsonSerializerHooks, TreesCustomSerializationAndCompletionHook) {
    Hooked h;
    h.custom.word = "hi";
    h.raw = Json::GetPropertyTreeFromJson(R"({"k":[1,{"x":null}]})");
    const std::string text = Json::SerializeToString(h);
    EXPECT_EQ(text, R"({"a":0,"raw":{"k":[1,{"x":null}]},"custom":{"w":"hi!"}})");
    auto read = Json::DeserializeFromString<Hooked>(R"({"a":4,"raw":{"q":"r"},"custom":{"w":"yo"}})");
    EXPECT_EQ(read->calls, 1);
    EXPECT_EQ(read->aAtCall, 4);
    EXPECT_EQ(read->custom.word, "yo");
    ASSERT_NE(read->raw, nullptr);
    EXPECT_EQ(Json::GetJsonFromPropertyTree(*read->raw), R"({"q":"r"})");
}

TEST(JsonSerializerFacade, KeysPrettyPrintAndTrees) {
    // A key may come bare or already in quotes; either way the output has one pair.
    EXPECT_EQ(JsonSerializer::Serialize(Box<int>{1}, "box"), R"("box":{"v":1})");
    EXPECT_EQ(JsonSerializer::Serialize(5, "\"pre\""), R"("pre":5)");
    EXPECT_EQ(Json::SerializeToString(Box<int>{1}, true), JsonUtility::PrettyPrintJson(R"({"v":1})"));
    auto tree = Json::SerializeToPropertyTree(DerivedRecord{});
    EXPECT_EQ(tree->GetProperty("id", ""), "b");
    EXPECT_EQ(Json::DeserializeFromPropertyTree<DerivedRecord>(*tree)->level, 2);
}

// Gathers many kinds of field in one type, for comparing the two ways to a tree. nan matters
// because it is a number in C++ and a quoted string in JSON.
struct EveryKind {
    bool flag = true;
    int number = -7;
    double nan = std::nan("");
    float ratio = 0.25f;
    std::string text = "say \"hi\"\n\xC3\xA9\\";
    std::optional<std::string> none;
    AdUnit unit = AdUnit::Video;
    Features features = Features::Sound;
    JsonDateTime when = std::chrono::sys_days(std::chrono::year(2024) / 2 / 29);
    JsonTimeSpan span = JsonTimeSpan(std::chrono::seconds(61));
    int quoted = 5;
    std::vector<std::vector<int>> grid{{1, 2}, {}, {3}};
    std::array<double, 2> pair{1.5, -2};
    std::map<std::string, int> counts{{"a", 1}, {"b\"", 2}};
    std::map<AdUnit, bool> units{{AdUnit::Banner, true}};
    Nested nested;
    std::shared_ptr<PropertyTree> raw = Json::GetPropertyTreeFromJson(R"({"k":[1,{"x":null}],"s":"v"})");
    Custom custom;
    std::vector<std::unique_ptr<BaseRecord>> owners;
    static void Describe(JsonTypeDescriptor<EveryKind>& d) {
        d.Field("flag", &EveryKind::flag);
        d.Field("number", &EveryKind::number);
        d.Field("nan", &EveryKind::nan);
        d.Field("ratio", &EveryKind::ratio);
        d.Field("text", &EveryKind::text);
        d.Field("none", &EveryKind::none);
        d.Field("unit", &EveryKind::unit);
        d.Field("features", &EveryKind::features);
        d.Field("when", &EveryKind::when);
        d.Field("span", &EveryKind::span);
        d.Field("quoted", &EveryKind::quoted).AsString();
        d.Field("grid", &EveryKind::grid);
        d.Field("pair", &EveryKind::pair);
        d.Field("counts", &EveryKind::counts);
        d.Field("units", &EveryKind::units);
        d.Field("nested", &EveryKind::nested);
        d.Field("raw", &EveryKind::raw);
        d.Field("custom", &EveryKind::custom);
        d.Field("owners", &EveryKind::owners);
    }
};

TEST(JsonSerializerFacade, TreeIsBuiltAsTheTextWouldReadBack) {
    EveryKind v;
    v.custom.word = "w";
    v.nested.shared = std::make_shared<DerivedRecord>();
    v.owners.push_back(std::make_unique<BaseRecord>());
    // A null owner is an element too; both ways to the tree must keep it as null.
    v.owners.push_back(nullptr);
    // One tree is built straight from the object and the other by way of text. They must agree, so
    // that a caller may use either.
    const auto direct = Json::SerializeToPropertyTree(v);
    const auto parsed = Json::GetPropertyTreeFromJson(Json::SerializeToString(v));
    ASSERT_NE(direct, nullptr);
    EXPECT_EQ(Json::GetJsonFromPropertyTree(*direct), Json::GetJsonFromPropertyTree(*parsed));
    // Kinds as the reader gives them.
    for (const char* key : {"flag", "number", "nan", "text", "none", "unit", "features", "when", "quoted"}) {
        SCOPED_TRACE(key);
        // The comparison above is of written text; here the stored kind and the quoting are
        // compared as well, property by property.
        const auto got = std::dynamic_pointer_cast<JsonProperty>(direct->GetProperty(key));
        const auto want = std::dynamic_pointer_cast<JsonProperty>(parsed->GetProperty(key));
        ASSERT_TRUE(got && want);
        EXPECT_EQ(got->Value(), want->Value());
        EXPECT_EQ(got->ObjectType(), want->ObjectType());
        EXPECT_EQ(got->EnquoteValue(), want->EnquoteValue());
    }
    EXPECT_TRUE(direct->GetPropertyTree("grid")->HasSequentialLayout());
    EXPECT_EQ(Json::DeserializeFromPropertyTree<EveryKind>(*direct)->text, v.text);
    // A scalar makes no tree.
    EXPECT_THROW(Json::SerializeToPropertyTree(5), ArgumentException);
    EXPECT_THROW(Json::SerializeToPropertyTree(std::string("x")), ArgumentException);
}

// ---------------------------------------------------------------------------
// Bad input.

TEST(JsonSerializerErrors, GarbageTextRaisesInvalidJsonFormat) {
    ConsoleCapture console;
    // In turn: a missing value, an array left open, a missing colon and brackets that do not pair.
    for (const char* text : {"{\"v\":", "{\"v\":[1,2", "{\"v\" 1}", "[{]"}) {
        SCOPED_TRACE(text);
        EXPECT_THROW(Json::DeserializeFromString<Box<int>>(text), InvalidJsonFormatException);
    }
}

TEST(JsonSerializerErrors, NullTreeIsAnArgumentError) {
    ConsoleCapture console;
    // Sets the policy under which the error is thrown; Deinitialize at the end takes it away again
    // for later tests.
    foundation::Exceptions::Initialize(nullptr);
    try {
        Json::DeserializeFromPropertyTree<Box<int>>(std::shared_ptr<PropertyTree>());
        FAIL() << "no exception";
    } catch (const ArgumentNullException& e) {
        EXPECT_STREQ(e.what(), "Property tree cannot be null");
        EXPECT_EQ(e.ParamName(), "propertyTree");
    }
    foundation::Exceptions::Deinitialize();
}

TEST(JsonSerializerErrors, WrongShapesAreLoggedOrIgnored) {
    ConsoleCapture console;
    // An object where a number belongs, a number where a list belongs.
    auto read = Json::DeserializeFromString<Nested>(R"({"maybe":5,"list":7})");
    // Wrong shapes for maybe and list leave them empty and do not make the whole read fail.
    ASSERT_NE(read, nullptr);
    EXPECT_FALSE(read->maybe);
    EXPECT_TRUE(read->list.empty());
    auto box = Json::DeserializeFromString<Box<int>>(R"({"v":{"a":1}})");
    EXPECT_EQ(box->v, 0);
    EXPECT_GE(console.Count(LogType::Error, "Can't parse and match type for field: v"), 1u);
}

// Whatever a damaged text reads as, written out it reads back as itself.
template <class T>
int RoundTripsStably(const std::string& text) {
    // Returns 1 when the text could be read and 0 when the result is null; a parse exception
    // passes to the caller. The second writing is compared with the first and not with the input,
    // because reading may already have replaced or dropped damaged parts.
    auto first = Json::DeserializeFromString<T>(text);
    if (!first) return 0;
    const std::string written = Json::SerializeToString(*first);
    auto second = Json::DeserializeFromString<T>(written);
    EXPECT_NE(second, nullptr) << text << " -> " << written;
    if (second) EXPECT_EQ(Json::SerializeToString(*second), written) << text;
    return 1;
}

TEST(JsonSerializerErrors, RandomTextNeverCrashes) {
    ConsoleCapture console;
    int read = 0;
    // The seed is fixed, so the same texts are made on each run and a failure can be repeated.
    std::mt19937 rng(7);
    const std::string alphabet = "{}[]\":,0123456789.eE-+truefalsnul \\abc";
    const std::string valid = Json::SerializeToString(Nested{});
    for (int i = 0; i < 2000; ++i) {
        std::string text = valid;
        // Up to four characters are overwritten and the length stays the same, so the text remains
        // close to valid. Two picks may hit one position.
        for (int k = 0; k < 4; ++k) text[rng() % text.size()] = alphabet[rng() % alphabet.size()];
        try {
            read += RoundTripsStably<Nested>(text);
            // If the Nested read throws, the Drawing read is skipped for this text. Exceptions not
            // derived from Exception are not caught here and fail the test.
            read += RoundTripsStably<Drawing>(text);
        } catch (const Exception&) {
        }
    }
    // The damage both keeps some texts readable and breaks others.
    EXPECT_GT(read, 0);
    // 2000 texts read as two types give at most 4000, so a lower sum means that some were refused.
    EXPECT_LT(read, 4000);
}

// ---------------------------------------------------------------------------
// Descriptions that forget a member.

struct Forgetful {
    int a = 0;
    std::string b;
    int c = 0;
    // b is left out, and its neighbours a and c are the names the error gives.
    static void Describe(JsonTypeDescriptor<Forgetful>& d) {
        d.Field("a", &Forgetful::a);
        d.Field("c", &Forgetful::c);
    }
};
// The missing member is the last one, so there is no later field to show the gap; the error names
// the field before it.
struct ForgetsLast {
    int a = 0;
    double b = 0;
    static void Describe(JsonTypeDescriptor<ForgetsLast>& d) { d.Field("a", &ForgetsLast::a); }
};
// Both members are described, but not in the order of their declaration, which is refused as well.
// Describe therefore has to follow the declaration order.
struct OutOfOrder {
    int a = 0;
    int b = 0;
    static void Describe(JsonTypeDescriptor<OutOfOrder>& d) {
        d.Field("b", &OutOfOrder::b);
        d.Field("a", &OutOfOrder::a);
    }
};
// Unchecked turns the check off: cache stays undescribed, no error is raised and the output has a
// alone.
struct EscapeHatch {
    int a = 0;
    int cache = 0;
    static void Describe(JsonTypeDescriptor<EscapeHatch>& d) { d.Unchecked().Field("a", &EscapeHatch::a); }
};

TEST(JsonTypeDescriptionCheck, ForgottenOrMisorderedMembersAreRefused) {
    // Runs f and returns the error message, or a fixed text that holds none of the expected
    // phrases, so a missing exception fails the comparison.
    auto message = [](auto f) {
        try {
            f();
        } catch (const InvalidOperationException& e) {
            return std::string(e.what());
        }
        return std::string("(no error)");
    };
    EXPECT_NE(message([] { Json::SerializeToString(Forgetful{}); }).find("between 'a' and 'c' is not described"),
              std::string::npos);
    EXPECT_NE(message([] { Json::SerializeToString(ForgetsLast{}); }).find("after 'a' is not described"),
              std::string::npos);
    EXPECT_NE(message([] { Json::SerializeToString(OutOfOrder{}); }).find("declared after"), std::string::npos);
    EXPECT_EQ(Json::SerializeToString(EscapeHatch{}), R"({"a":0})");
}

}  // namespace
}  // namespace velmora::serialization
