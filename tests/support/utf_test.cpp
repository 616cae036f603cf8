#include <velmora/support/utf.h>

#include <gtest/gtest.h>

#include <vector>

namespace velmora::utf {
namespace {

TEST(UtfTest, RoundTripIncludingSurrogatePairs) {
    const std::string text = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";  // a é € U+1F600
    const auto wide = Utf8ToUtf16(text);
    EXPECT_TRUE(wide.valid);
    // U+1F600 minus 0x10000 is 0xF600. Its upper ten bits, 0x3D, give 0xD83D and its lower ten,
    // 0x200, give 0xDE00.
    EXPECT_EQ(wide.text, (std::u16string{u'a', 0x00E9, 0x20AC, 0xD83D, 0xDE00}));
    const auto back = Utf16ToUtf8(wide.text);
    EXPECT_TRUE(back.valid);
    EXPECT_EQ(back.text, text);
    // The text takes 1 + 2 + 3 + 4 = 10 bytes for four code points, and five UTF-16 units because
    // the last one needs a pair.
    EXPECT_EQ(CodePointCount(text), 4u);
    EXPECT_EQ(Utf16Length(text), 5u);
    EXPECT_TRUE(IsValidUtf8(text));
    EXPECT_TRUE(IsValidUtf16(wide.text));
}

TEST(UtfTest, BrokenUtf8BecomesReplacementCharacters) {
    const std::u16string R(1, u'\uFFFD');
    const struct {
        std::string input;
        std::u16string expected;
    } cases[] = {
        {"\xC3", R},  // truncated
        {"\xE2\x82"
         "a",
         R + u"a"},                           // truncated before an ASCII byte
        {"\xC0\xAF", R + R},                  // overlong
        {"\xED\xA0\x80", R + R + R},          // encoded surrogate
        {"\xF4\x90\x80\x80", R + R + R + R},  // above U+10FFFF
        {"\x80x", R + u"x"},                  // stray continuation byte
        {"\xFF", R},
        {"\xF0\x9F\x98", R},  // truncated 4-byte sequence
    };
    for (const auto& c : cases) {
        const auto r = Utf8ToUtf16(c.input);
        EXPECT_FALSE(r.valid) << testing::PrintToString(c.input);
        EXPECT_EQ(r.text, c.expected) << testing::PrintToString(c.input);
        EXPECT_FALSE(IsValidUtf8(c.input));
        EXPECT_TRUE(IsValidUtf8(SanitizeUtf8(c.input).text));
    }
}

TEST(UtfTest, BrokenUtf16BecomesReplacementCharacters) {
    const struct {
        std::u16string input;
        std::string expected;
    } cases[] = {
        {std::u16string{0xD800, u'a'},
         "\xEF\xBF\xBD"
         "a"},                                                         // lone high surrogate
        {std::u16string{0xDE00, 0xD83D}, "\xEF\xBF\xBD\xEF\xBF\xBD"},  // reversed pair
        {std::u16string{u'x', 0xD83D}, "x\xEF\xBF\xBD"},               // high surrogate at the end
    };
    for (const auto& c : cases) {
        const auto r = Utf16ToUtf8(c.input);
        EXPECT_FALSE(r.valid);
        EXPECT_EQ(r.text, c.expected);
        EXPECT_FALSE(IsValidUtf16(c.input));
    }
    std::string out;
    EXPECT_FALSE(AppendUtf8(out, 0xD800));
    EXPECT_FALSE(AppendUtf8(out, 0x110000));
    EXPECT_EQ(out, "\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(UtfTest, CodePointIterationReportsOffsetsAndValidity) {
    const std::string text =
        "a\xF0\x9F\x98\x80\xC3"
        "b";
    std::vector<char32_t> cps;
    std::vector<std::size_t> offsets;
    std::vector<bool> valid;
    const CodePoints points(text);
    for (auto it = points.begin(); it != points.end(); ++it) {
        cps.push_back(*it);
        offsets.push_back(it.Offset());
        valid.push_back(it.IsValid());
    }
    EXPECT_EQ(cps, (std::vector<char32_t>{U'a', 0x1F600, kReplacement, U'b'}));
    EXPECT_EQ(offsets, (std::vector<std::size_t>{0, 1, 5, 6}));
    EXPECT_EQ(valid, (std::vector<bool>{true, true, false, true}));
}

}  // namespace
}  // namespace velmora::utf
