/*
 * Tests the text helpers below the localization system: case conversion by culture, detection of
 * right-to-left text, the choice of a font that covers a text, and the look-up of a preferred
 * sheet's guid. Most checks are plain calls with an input and an expected result; only the font
 * test needs an engine, whose console it searches. Malformed text has to raise an error, while a
 * missing glyph or sheet gives a fallback or an empty string.
 */
#include <velmora/localization/text_utility.h>

#include <gtest/gtest.h>

#include "engine_harness.h"
#include <velmora/localization/font_utility.h>
#include <velmora/localization/google_sheets_cache.h>
#include <velmora/support/errors.h>

namespace velmora::localization {
namespace {

struct CaseCase {
    const char* name;
    const char* input;
    TextCaseFormat format;
    const char* culture;
    const char* expected;
};

class CaseMapping : public ::testing::TestWithParam<CaseCase> {};

TEST_P(CaseMapping, ConvertsByCulture) {
    const auto& c = GetParam();
    EXPECT_EQ(TextUtility::ToCase(c.input, c.format, c.culture), c.expected);
}

using F = TextCaseFormat;
// Sentence case trims each piece but keeps every delimiter, so "one. . two." loses only the blank
// piece and becomes "One.. Two.". Upper case can lengthen a text, as "straße" does. In Turkish, i
// and dotless i are separate letters, written here as UTF-8 bytes. A hex escape takes in every hex
// digit after it, so a letter from a to f must not directly follow one.
INSTANTIATE_TEST_SUITE_P(
    Cases, CaseMapping,
    ::testing::Values(CaseCase{"Raw", "  MiXed ", F::Raw, "en", "  MiXed "},
                      CaseCase{"Upper", "straße", F::UpperCase, "de-DE", "STRASSE"},
                      CaseCase{"UpperTurkishDottedI", "istanbul", F::UpperCase, "tr-TR", "\xC4\xB0STANBUL"},
                      CaseCase{"LowerTurkishDotlessI", "IRMAK", F::LowerCase, "tr-TR", "\xC4\xB1rmak"},
                      CaseCase{"SentenceWithLeadingSpace", "  hello WORLD. how ARE you", F::SentenceCase, "en",
                               "Hello world. How are you"},
                      CaseCase{"SentenceDropsBlankPiece", "one. . two.", F::SentenceCase, "en", "One.. Two."},
                      CaseCase{"SentenceEndingInDelimiter", "end.", F::SentenceCase, "en", "End."},
                      CaseCase{"SentenceOnlyDelimiter", ".", F::SentenceCase, "en", "."},
                      CaseCase{"SentenceEmpty", "", F::SentenceCase, "en", ""},
                      CaseCase{"SentenceOnlySpaces", "   ", F::SentenceCase, "en", ""},
                      CaseCase{"SentenceTurkish", "izmir. IRMAK", F::SentenceCase, "tr-TR", "\xC4\xB0zmir. Irmak"},
                      CaseCase{"Title", "the QUICK brown fox", F::TitleCase, "en", "The Quick Brown Fox"},
                      // Lower-cased in Turkish (I -> dotless i), then titled by the current culture.
                      CaseCase{"TitleLowersInTurkish", "IRMAK KIYISI", F::TitleCase, "tr-TR",
                               "Irmak K\xC4\xB1y\xC4\xB1s\xC4\xB1"}),
    [](const auto& info) { return std::string(info.param.name); });

// Only the given delimiter starts a new sentence, so "ok" after the exclamation mark stays in
// lower case.
TEST(TextUtility, SentenceCaseWithAnotherDelimiter) {
    EXPECT_EQ(TextUtility::ToSentenceCase("WHY? because! ok?", "?", "en"), "Why? Because! ok?");
}

TEST(TextUtility, UnsupportedFormatIsAnOutOfRangeArgument) {
    try {
        // The cast makes a value outside the enum. The error has to name the parameter as well as
        // carry the message.
        TextUtility::ToCase("x", static_cast<TextCaseFormat>(9));
        FAIL() << "no error";
    } catch (const ArgumentOutOfRangeException& e) {
        EXPECT_EQ(e.ParamName(), "format");
        EXPECT_STREQ(e.what(), "Unsupported TextCaseFormat");
    }
    EXPECT_EQ(TextUtility::GetNonWrappedVisualStringFromBdiString("ab", true, TextCaseFormat::UpperCase, "en"), "AB");
}

struct RtlCase {
    const char* name;
    std::u16string text;
    bool expected;
};

class RightToLeft : public ::testing::TestWithParam<RtlCase> {};

TEST_P(RightToLeft, DetectsRightToLeftCodePoints) {
    EXPECT_EQ(TextUtility::IsAnyCharacterRightToLeft(std::u16string_view(GetParam().text)), GetParam().expected);
}

// One right-to-left character is enough, and the invisible mark U+200F counts as one. Characters
// above U+FFFF take two UTF-16 units, which have to be joined before the test: U+10800 is
// right-to-left while U+1F600 is not.
INSTANTIATE_TEST_SUITE_P(Cases, RightToLeft,
                         ::testing::Values(RtlCase{"Empty", u"", false}, RtlCase{"Latin", u"Hello world", false},
                                           RtlCase{"Hebrew", u"abc \u05D0", true}, RtlCase{"Arabic", u"\u0627", true},
                                           RtlCase{"RightToLeftMark", u"a\u200Fb", true},
                                           RtlCase{"SurrogatePairRightToLeft", u"x\U00010800", true},
                                           RtlCase{"SurrogatePairOther", u"\U0001F600", false},
                                           RtlCase{"EndOfListIsNotRightToLeft", u"\U00010B80", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TextUtility, BrokenSurrogateRaisesWithHexDump) {
    // A high surrogate followed by "b" instead of a low surrogate. It is built from numbers
    // because a lone surrogate cannot be written as a universal character name.
    const std::u16string text = {u'a', char16_t(0xD800), u'b'};
    try {
        TextUtility::IsAnyCharacterRightToLeft(std::u16string_view(text));
        FAIL() << "no error";
    } catch (const Exception& e) {
        const std::string m = e.what();
        // Searching backwards from position 0 matches only at the start, so this checks the
        // prefix. The dump then lists the units in hex: 61 for "a", D800, and 62 for "b".
        EXPECT_EQ(m.rfind("Exception in Right-To-Left text validation.\nOriginal string:\na", 0), 0u) << m;
        EXPECT_NE(m.find("\nHex string dump:\n61 D800 62\nInner exception:\nFound a high surrogate"), std::string::npos)
            << m;
        EXPECT_TRUE(e.InnerException());
    }
    // A lone low surrogate fails the same way; a single look-up names it.
    EXPECT_THROW(TextUtility::IsAnyCharacterRightToLeft(std::u16string_view(u"\xDC00")), Exception);
    EXPECT_THROW(TextUtility::IsCharacterRAndAlCat(u"\xDC00", 0), ArgumentException);
    EXPECT_THROW(TextUtility::IsCharacterRAndAlCat(u"ab", 2), ArgumentOutOfRangeException);
    // Index 0 of an empty text is accepted and answers false, although index 2 of the two-unit
    // text above is out of range.
    EXPECT_FALSE(TextUtility::IsCharacterRAndAlCat(u"", 0));
    // The first bytes are broken UTF-8, a lead byte without its continuation, and raise an error.
    // The second pair is valid and encodes U+05D0, a Hebrew letter.
    EXPECT_THROW(TextUtility::IsAnyCharacterRightToLeft(std::string_view("\xC3(")), Exception);
    EXPECT_TRUE(TextUtility::IsAnyCharacterRightToLeft(std::string_view("\xD7\x90")));
}

// The coverage test reads this file from the system and stops at its first assertion when the font
// is not installed.
constexpr const char* kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

TEST(FontUtility, GlyphCoverageFromARealFont) {
    testing::EngineHarness engine;
    auto font = platform::engine::Font::FromFile(kDejaVu);
    ASSERT_TRUE(font) << "fonts-dejavu-core is needed";
    auto fallback = std::make_shared<platform::engine::Font>("Fallback");
    // The default font is shared by all callers, so the test sets it back to null near its end;
    // DefaultFont then answers "Arial.ttf".
    FontUtility::SetDefaultFont(fallback);
    // ValidateText returns the given font when it covers the text and the default font when a
    // character is missing. The missing character is reported with its decimal code, here 28450
    // for U+6F22.
    EXPECT_EQ(FontUtility::ValidateText(font, "Hello, Привет!"), font);
    EXPECT_EQ(FontUtility::ValidateText(font, "\xF0\x9F\x98\x80 ok"), font);  // surrogates are skipped
    EXPECT_EQ(FontUtility::ValidateText(font, "\xE6\xBC\xA2"), fallback);     // no CJK in this face
    EXPECT_FALSE(engine->GetConsole().Find("Unsupported character \xE6\xBC\xA2 (28450) in text").empty());
    // An empty font still "has" the always-present characters.
    auto empty = std::make_shared<platform::engine::Font>("Empty");
    EXPECT_EQ(FontUtility::ValidateText(empty, "\n\t\r\n"), empty);
    for (char16_t c : {u'\t', u'\n', u'\r', char16_t(127), char16_t(160), char16_t(8217)})
        EXPECT_TRUE(FontUtility::FontHasCharacter(empty.get(), c)) << int(c);
    EXPECT_FALSE(FontUtility::FontHasCharacter(empty.get(), u'a'));
    FontUtility::SetDefaultFont(nullptr);
    EXPECT_EQ(FontUtility::DefaultFont()->Name(), "Arial.ttf");
    // Bytes that are not a font give a null result instead of an error.
    EXPECT_FALSE(platform::engine::Font::FromBytes("junk", std::vector<std::uint8_t>(64, 7)));
}

TEST(GoogleSheetsCache, PreferredSheetGuid) {
    using V = std::vector<std::string>;
    // The name "b" is at indexes 1 and 2, but there are only two guids, so index 1 gives "2". With
    // a single guid, no guid list at all, or a preferred name that is not among the sheets, the
    // answer is an empty string.
    GoogleSheetsCache cache{"u", V{"a", "b", "b"}, V{"1", "2"}, "b"};
    EXPECT_EQ(cache.PreferredSheetGuid(), "2");
    cache.sheetsGuids = V{"1"};  // "b" has no guid at either position
    EXPECT_EQ(cache.PreferredSheetGuid(), "");
    cache.sheetsGuids.reset();
    EXPECT_EQ(cache.PreferredSheetGuid(), "");
    cache = {"u", V{"x", "b"}, V{"1", "2"}, "z"};
    EXPECT_EQ(cache.PreferredSheetGuid(), "");
}

}  // namespace
}  // namespace velmora::localization
