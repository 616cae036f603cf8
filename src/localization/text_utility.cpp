/*
 * Changes letter case by ICU's locale rules and tells whether a text holds right-to-left
 * characters. Apart from Raw, the case methods convert UTF-8 to ICU's UTF-16 strings, edit there
 * and convert back, with ToCase choosing the method. The direction checks walk UTF-16 units, join
 * surrogate pairs into code points and search a sorted range table. The whole-text checks turn
 * malformed input into one Exception with a hex dump and the inner cause.
 */
#include "localization/text_utility.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <vector>
#include <utility>

#include "support/errors.h"
#include "support/format.h"
#include "support/utf.h"

namespace velmora::localization {

namespace {

// An empty culture means the process default locale. A name that fails as a language tag such as
// "tr-TR" is tried as an ICU locale ID such as "tr_TR". The locale matters for case: Turkish
// upper-cases "i" to a dotted capital.
icu::Locale LocaleOf(std::string_view culture) {
    if (culture.empty()) return icu::Locale::getDefault();
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale locale = icu::Locale::forLanguageTag(icu::StringPiece(culture.data(), static_cast<int32_t>(culture.size())), status);
    if (U_FAILURE(status) || locale.isBogus()) return icu::Locale(std::string(culture).c_str());
    return locale;
}

// Ill-formed bytes become U+FFFD, so case conversion does not reject bad UTF-8, while the
// right-to-left check does.
icu::UnicodeString U(std::string_view s) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
}

std::string Utf8(const icu::UnicodeString& s) {
    std::string out;
    s.toUTF8String(out);
    return out;
}

bool IsWhite(UChar32 c) { return u_isUWhiteSpace(c) != 0; }

// The offsets count UTF-16 units but move by whole code points, so a surrogate pair is not split.
// For a text of white space alone, begin reaches end and the result is empty.
icu::UnicodeString Trim(const icu::UnicodeString& s) {
    int32_t begin = 0, end = s.length();
    while (begin < end && IsWhite(s.char32At(begin))) begin = s.moveIndex32(begin, 1);
    while (end > begin) {
        const int32_t prev = s.moveIndex32(end, -1);
        if (!IsWhite(s.char32At(prev))) break;
        end = prev;
    }
    return icu::UnicodeString(s, begin, end - begin);
}

// Ranges of code points of bidirectional class R or AL.
constexpr std::array<std::pair<char32_t, char32_t>, 66> kRightToLeft = {{
    {0x05BE, 0x05BE},   {0x05C0, 0x05C0},   {0x05C3, 0x05C3},   {0x05C6, 0x05C6},   {0x05D0, 0x05EA},
    {0x05F0, 0x05F4},   {0x0608, 0x0608},   {0x060B, 0x060B},   {0x060D, 0x060D},   {0x061B, 0x061B},
    {0x061E, 0x064A},   {0x066D, 0x066F},   {0x0671, 0x06D5},   {0x06E5, 0x06E6},   {0x06EE, 0x06EF},
    {0x06FA, 0x070D},   {0x0710, 0x0710},   {0x0712, 0x072F},   {0x074D, 0x07A5},   {0x07B1, 0x07B1},
    {0x07C0, 0x07EA},   {0x07F4, 0x07F5},   {0x07FA, 0x07FA},   {0x0800, 0x0815},   {0x081A, 0x081A},
    {0x0824, 0x0824},   {0x0828, 0x0828},   {0x0830, 0x083E},   {0x0840, 0x0858},   {0x085E, 0x085E},
    {0x200F, 0x200F},   {0xFB1D, 0xFB1D},   {0xFB1F, 0xFB28},   {0xFB2A, 0xFB36},   {0xFB38, 0xFB3C},
    {0xFB3E, 0xFB3E},   {0xFB40, 0xFB41},   {0xFB43, 0xFB44},   {0xFB46, 0xFBC1},   {0xFBD3, 0xFD3D},
    {0xFD50, 0xFD8F},   {0xFD92, 0xFDC7},   {0xFDF0, 0xFDFC},   {0xFE70, 0xFE74},   {0xFE76, 0xFEFC},
    {0x10800, 0x10805}, {0x10808, 0x10808}, {0x1080A, 0x10835}, {0x10837, 0x10838}, {0x1083C, 0x1083C},
    {0x1083F, 0x10855}, {0x10857, 0x1085F}, {0x10900, 0x1091B}, {0x10920, 0x10939}, {0x1093F, 0x1093F},
    {0x10A00, 0x10A00}, {0x10A10, 0x10A13}, {0x10A15, 0x10A17}, {0x10A19, 0x10A33}, {0x10A40, 0x10A47},
    {0x10A50, 0x10A58}, {0x10A60, 0x10A7F}, {0x10B00, 0x10B35}, {0x10B40, 0x10B55}, {0x10B58, 0x10B72},
    {0x10B78, 0x10B7F},
}};

bool IsHigh(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLow(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

[[noreturn]] void RightToLeftFailure(std::u16string_view text, std::exception_ptr inner) {
    std::string message = "Exception in Right-To-Left text validation.\nOriginal string:\n";
    // A lone surrogate has no UTF-8 form, so this part cannot show it exactly; the dump of single
    // units below can.
    message += utf::Utf16ToUtf8(text).text;
    message += "\nHex string dump:\n";
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (i) message += ' ';
        AppendText(message, static_cast<unsigned>(text[i]), "X");
    }
    message += "\nInner exception:\n";
    // Rethrowing is the way to read the message out of an exception_ptr.
    try {
        std::rethrow_exception(inner);
    } catch (const std::exception& e) {
        message += e.what();
    }
    throw Exception(message, inner);
}

}  // namespace

std::string TextUtility::ToCase(std::string_view item, TextCaseFormat format, std::string_view culture) {
    switch (format) {
        case TextCaseFormat::Raw: return std::string(item);
        case TextCaseFormat::UpperCase: return Utf8(U(item).toUpper(LocaleOf(culture)));
        case TextCaseFormat::LowerCase: return Utf8(U(item).toLower(LocaleOf(culture)));
        case TextCaseFormat::SentenceCase: return ToSentenceCase(item, ".", culture);
        case TextCaseFormat::TitleCase: return ToTitleCase(item, culture);
    }
    // Reached only by a number outside the enum, such as one cast from stored data.
    throw ArgumentOutOfRangeException("Unsupported TextCaseFormat", std::string("format"));
}

// Splits the trimmed text at the delimiter, upper-cases the first character of each piece that is
// not white space, lower-cases the rest and joins the pieces again. "hELLO. wORLD." splits into
// "hELLO", " wORLD" and an empty piece that is dropped, and gives "Hello. World.".
std::string TextUtility::ToSentenceCase(std::string_view item, std::string_view delimiter, std::string_view culture) {
    if (item.empty()) return std::string(item);
    const icu::UnicodeString trimmed = Trim(U(item));
    if (trimmed.isEmpty()) return Utf8(trimmed);
    // An empty delimiter could not split the text, so the full stop stands in.
    if (delimiter.empty()) delimiter = ".";
    const icu::Locale locale = LocaleOf(culture);
    const icu::UnicodeString delim = U(delimiter);
    const bool endsWithDelimiter = trimmed.endsWith(delim);

    std::vector<icu::UnicodeString> pieces;
    for (int32_t start = 0;;) {
        const int32_t at = trimmed.indexOf(delim, start);
        if (at < 0) {
            pieces.emplace_back(trimmed, start);
            break;
        }
        pieces.emplace_back(trimmed, start, at - start);
        start = at + delim.length();
    }
    // A closing delimiter leaves an empty last piece. It is removed here, and the delimiter comes
    // back through endsWithDelimiter in the loop below.
    if (endsWithDelimiter) pieces.pop_back();

    icu::UnicodeString out;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        const icu::UnicodeString& piece = pieces[i];
        int32_t first = 0;
        while (first < piece.length() && IsWhite(piece.char32At(first))) first = piece.moveIndex32(first, 1);
        // A piece without visible characters adds no text, but its delimiter is still written:
        // "wait..." keeps all three dots and becomes "Wait...".
        if (first < piece.length()) {
            // Steps over a whole code point, so a surrogate pair is cased as one character. The
            // upper-case form may be longer than the original, as with the German sharp s, which
            // becomes "SS".
            const int32_t next = piece.moveIndex32(first, 1);
            out.append(piece, 0, first);
            out.append(icu::UnicodeString(piece, first, next - first).toUpper(locale));
            out.append(icu::UnicodeString(piece, next).toLower(locale));
        }
        if (i + 1 < pieces.size() || endsWithDelimiter) out.append(delim);
    }
    return Utf8(out);
}

std::string TextUtility::ToTitleCase(std::string_view item, std::string_view culture) {
    icu::UnicodeString s = U(item).toLower(LocaleOf(culture));
    // With a null iterator ICU finds the word boundaries itself, so "hELLO wORLD" ends as "Hello
    // World".
    s.toTitle(nullptr, icu::Locale::getDefault());
    return Utf8(s);
}

std::string TextUtility::GetNonWrappedVisualStringFromBdiString(std::string_view text, bool, TextCaseFormat caseFormat,
                                                                std::string_view cultureInfo) {
    return ToCase(text, caseFormat, cultureInfo);
}

// Finds the first range whose end is not below c; only that range can hold c, so checking its
// start settles it. This needs the table sorted and free of overlaps. 0x05D5 lands in
// 0x05D0-0x05EA and is true; 0x05EB lands on 0x05F0-0x05F4, which starts above it, and is false.
bool TextUtility::IsRightToLeftCodePoint(char32_t c) {
    const auto it = std::lower_bound(kRightToLeft.begin(), kRightToLeft.end(), c,
                                     [](const auto& range, char32_t v) { return range.second < v; });
    return it != kRightToLeft.end() && it->first <= c;
}

bool TextUtility::IsCharacterRAndAlCat(std::u16string_view text, std::size_t positionInText) {
    // An empty text gives false for any position, before the range check can throw.
    if (text.empty()) return false;
    if (positionInText >= text.size())
        throw ArgumentOutOfRangeException("Index was out of range. Must be non-negative and less than the size of the text.",
                                          std::string("positionInText"));
    const char16_t unit = text[positionInText];
    char32_t c = unit;
    // The position must be at the start of a character: a high surrogate needs its low half next,
    // and pointing at a low half throws.
    if (IsHigh(unit)) {
        if (positionInText + 1 >= text.size() || !IsLow(text[positionInText + 1]))
            throw ArgumentException(Format("Found a high surrogate char without a following low surrogate at index: {0}.",
                                           positionInText),
                                    std::string("positionInText"));
        // Each half carries ten bits. For D802 DD00 this is 0x10000 + 0x800 + 0x100 = 0x10900,
        // which lies in the range table.
        c = 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (text[positionInText + 1] - 0xDC00);
    } else if (IsLow(unit)) {
        throw ArgumentException(Format("Found a low surrogate char without a preceding high surrogate at index: {0}.",
                                       positionInText),
                                std::string("positionInText"));
    }
    return IsRightToLeftCodePoint(c);
}

bool TextUtility::IsAnyCharacterRightToLeft(std::u16string_view text) {
    // A high surrogate advances by two to skip its low half, which would throw if looked at alone.
    // An unpaired one throws in the call before the step is taken.
    for (std::size_t i = 0; i < text.size(); i += IsHigh(text[i]) ? 2 : 1) {
        bool rightToLeft = false;
        try {
            rightToLeft = IsCharacterRAndAlCat(text, i);
        } catch (const std::exception&) {
            RightToLeftFailure(text, std::current_exception());
        }
        // Stops at the first match, so malformed units after it go unreported.
        if (rightToLeft) return true;
    }
    return false;
}

bool TextUtility::IsAnyCharacterRightToLeft(std::string_view utf8) {
    auto converted = utf::Utf8ToUtf16(utf8);
    // Invalid UTF-8 fails as a whole, even when a right-to-left character comes before the bad
    // bytes. The message dumps the converted UTF-16 text, not the original bytes.
    if (!converted.valid)
        RightToLeftFailure(converted.text, std::make_exception_ptr(ArgumentException("The text is not valid UTF-8.")));
    return IsAnyCharacterRightToLeft(std::u16string_view(converted.text));
}

}  // namespace velmora::localization
