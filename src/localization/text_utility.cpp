/*
 * Case conversion takes UTF-8 to UTF-16, runs ICU's locale-aware mappings on it and converts back;
 * ToCase picks the conversion by format. Sentence case cuts the text at a delimiter and maps the
 * pieces one by one, while title case maps the whole text twice. Right-to-left detection is
 * separate from ICU: it joins surrogate pairs itself and searches a sorted table of ranges. Errors
 * met while scanning a whole text are wrapped in one exception that carries a dump of the text.
 */
#include <velmora/localization/text_utility.h>

#include <unicode/uchar.h>
#include <unicode/uloc.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <array>
#include <vector>
#include <utility>

#include <velmora/support/errors.h>
#include <velmora/support/format.h>
#include <velmora/support/utf.h>

namespace velmora::localization {

namespace {

// ICU through its C API only (a device offers no other): locales are ICU
// locale identifiers, texts UTF-16 strings.
using UText16 = std::u16string;

// The ICU locale identifier of a culture name ("tr-TR" -> "tr_TR"); the
// default locale for an empty name.
std::string LocaleOf(std::string_view culture) {
    if (culture.empty()) return uloc_getDefault();
    const std::string name(culture);
    char id[ULOC_FULLNAME_CAPACITY];
    UErrorCode status = U_ZERO_ERROR;
    int32_t parsed = 0;
    const int32_t length = uloc_forLanguageTag(name.c_str(), id, sizeof id, &parsed, &status);
    // ICU can succeed after reading just the front part of a tag, so the parsed length must cover
    // the whole name. A result that fills the buffer without a terminator is a warning, not a
    // failure, and is ruled out separately.
    if (U_SUCCESS(status) && status != U_STRING_NOT_TERMINATED_WARNING && parsed == static_cast<int32_t>(name.size()) &&
        length > 0)
        return std::string(id, static_cast<std::size_t>(length));
    // A name that is not a complete language tag gets a second try as an ICU locale identifier. If
    // that fails too, the name is handed on unchanged.
    status = U_ZERO_ERROR;
    const int32_t plain = uloc_getName(name.c_str(), id, sizeof id, &status);
    if (U_SUCCESS(status) && status != U_STRING_NOT_TERMINATED_WARNING)
        return std::string(id, static_cast<std::size_t>(plain));
    return name;
}

// UTF-8 to UTF-16; ill-formed bytes become U+FFFD.
UText16 U(std::string_view s) {
    UText16 out(s.size(), u'\0');  // never more units than bytes
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strFromUTF8WithSub(out.data(), static_cast<int32_t>(out.size()), &length, s.data(),
                         static_cast<int32_t>(s.size()), 0xFFFD, nullptr, &status);
    // Plain ASCII fills the buffer exactly and leaves no place for a terminator. ICU reports that
    // as a warning, which U_SUCCESS accepts; a real failure gives an empty string.
    out.resize(U_SUCCESS(status) ? static_cast<std::size_t>(length) : 0);
    return out;
}

// UTF-16 to UTF-8; unpaired surrogates become U+FFFD.
std::string Utf8(const UText16& s) {
    // Three bytes per unit is enough: a single unit needs at most three, U+FFFD needs three, and a
    // surrogate pair needs four for its two units.
    std::string out(s.size() * 3, '\0');
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strToUTF8WithSub(out.data(), static_cast<int32_t>(out.size()), &length, s.data(), static_cast<int32_t>(s.size()),
                       0xFFFD, nullptr, &status);
    out.resize(U_SUCCESS(status) ? static_cast<std::size_t>(length) : 0);
    return out;
}

// Runs one of ICU's case mappings, growing the output when it asks for more.
template <class Mapping>
UText16 MapCase(const UText16& s, Mapping mapping) {
    // Case mapping can lengthen a text, as German sharp s becomes "SS". Seventeen of them get 33
    // units here but need 34, so the first attempt overflows and the second runs with the length
    // ICU returned.
    UText16 out(s.size() + 16, u'\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        UErrorCode status = U_ZERO_ERROR;
        const int32_t length = mapping(out.data(), static_cast<int32_t>(out.size()), s.data(),
                                       static_cast<int32_t>(s.size()), &status);
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            out.assign(static_cast<std::size_t>(length), u'\0');
            continue;
        }
        // An ICU error other than overflow gives an empty text; the unchanged input comes back
        // only when both attempts overflow.
        out.resize(U_SUCCESS(status) ? static_cast<std::size_t>(length) : 0);
        return out;
    }
    return s;
}

UText16 ToUpper(const UText16& s, const std::string& locale) {
    return MapCase(s, [&](UChar* d, int32_t cap, const UChar* src, int32_t len, UErrorCode* status) {
        return u_strToUpper(d, cap, src, len, locale.c_str(), status);
    });
}

UText16 ToLower(const UText16& s, const std::string& locale) {
    return MapCase(s, [&](UChar* d, int32_t cap, const UChar* src, int32_t len, UErrorCode* status) {
        return u_strToLower(d, cap, src, len, locale.c_str(), status);
    });
}

// This is the Unicode White_Space property, which includes the no-break space that u_isWhitespace
// leaves out.
bool IsWhite(UChar32 c) { return u_isUWhiteSpace(c) != 0; }

UChar32 CodePointAt(const UText16& s, int32_t i) {
    UChar32 c;
    // The macro returns the whole code point of a surrogate pair, or the lone surrogate itself
    // when it has no partner.
    U16_GET(s.data(), 0, i, static_cast<int32_t>(s.size()), c);
    return c;
}

int32_t Next(const UText16& s, int32_t i) {
    U16_FWD_1(s.data(), i, static_cast<int32_t>(s.size()));
    return i;
}

int32_t Previous(const UText16& s, int32_t i) {
    U16_BACK_1(s.data(), 0, i);
    return i;
}

UText16 Trim(const UText16& s) {
    int32_t begin = 0, end = static_cast<int32_t>(s.size());
    while (begin < end && IsWhite(CodePointAt(s, begin))) begin = Next(s, begin);
    // The scan from the end stops at begin, so a blank text gives an empty result. For a space, a
    // tab, "Hi" and a space, begin is 2 and end is 4.
    while (end > begin) {
        const int32_t prev = Previous(s, end);
        if (!IsWhite(CodePointAt(s, prev))) break;
        end = prev;
    }
    return s.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin));
}

// Index of the first `what` in s at or after `start` (not inside a surrogate pair), or -1.
int32_t IndexOf(const UText16& s, const UText16& what, int32_t start) {
    // The search runs on the rest of the text, but the returned index counts from the start of s.
    // The start may equal the size, which searches an empty remainder.
    const UChar* found = u_strFindFirst(s.data() + start, static_cast<int32_t>(s.size()) - start, what.data(),
                                        static_cast<int32_t>(what.size()));
    return found ? static_cast<int32_t>(found - s.data()) : -1;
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

// Builds the message from the text, its UTF-16 units in hex and the message of the inner
// exception, then throws with the inner exception attached. It never returns, so callers need no
// code after it.
[[noreturn]] void RightToLeftFailure(std::u16string_view text, std::exception_ptr inner) {
    std::string message = "Exception in Right-To-Left text validation.\nOriginal string:\n";
    message += utf::Utf16ToUtf8(text).text;
    message += "\nHex string dump:\n";
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (i) message += ' ';
        AppendText(message, static_cast<unsigned>(text[i]), "X");
    }
    message += "\nInner exception:\n";
    try {
        // An exception_ptr gives no direct access to its message; rethrowing and catching it here
        // does.
        std::rethrow_exception(inner);
    } catch (const std::exception& e) {
        message += e.what();
    }
    throw Exception(message, inner);
}

}  // namespace

std::string TextUtility::ToCase(std::string_view item, TextCaseFormat format, std::string_view culture) {
    switch (format) {
        // Raw returns the bytes untouched, without the trip through UTF-16 that would replace
        // ill-formed ones.
        case TextCaseFormat::Raw: return std::string(item);
        case TextCaseFormat::UpperCase: return Utf8(ToUpper(U(item), LocaleOf(culture)));
        case TextCaseFormat::LowerCase: return Utf8(ToLower(U(item), LocaleOf(culture)));
        case TextCaseFormat::SentenceCase: return ToSentenceCase(item, ".", culture);
        case TextCaseFormat::TitleCase: return ToTitleCase(item, culture);
    }
    // The switch has no default, so a value cast from outside the enumeration arrives here.
    throw ArgumentOutOfRangeException("Unsupported TextCaseFormat", std::string("format"));
}

// Trims the text, splits it at the delimiter, recases the pieces and joins them again. "hello.
// WORLD." becomes the pieces "hello" and " WORLD" and ends as "Hello. World.": the space before
// the second sentence is kept, since it belongs to its piece.
std::string TextUtility::ToSentenceCase(std::string_view item, std::string_view delimiter, std::string_view culture) {
    if (item.empty()) return std::string(item);
    const UText16 trimmed = Trim(U(item));
    if (trimmed.empty()) return Utf8(trimmed);
    if (delimiter.empty()) delimiter = ".";
    const std::string locale = LocaleOf(culture);
    const UText16 delim = U(delimiter);
    const bool endsWithDelimiter = trimmed.size() >= delim.size() &&
                                   trimmed.compare(trimmed.size() - delim.size(), delim.size(), delim) == 0;

    std::vector<UText16> pieces;
    for (int32_t start = 0;;) {
        // ICU finds an empty string at the very place where the search starts, so without the
        // empty test this loop would never advance.
        const int32_t at = delim.empty() ? -1 : IndexOf(trimmed, delim, start);
        if (at < 0) {
            pieces.emplace_back(trimmed, static_cast<std::size_t>(start));
            break;
        }
        pieces.emplace_back(trimmed, static_cast<std::size_t>(start), static_cast<std::size_t>(at - start));
        start = at + static_cast<int32_t>(delim.size());
    }
    // For "a." the split yields "a" and an empty piece behind the delimiter. Dropping that piece
    // keeps the join from adding a delimiter too many; the flag then puts the final one back.
    if (endsWithDelimiter) pieces.pop_back();

    UText16 out;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        const UText16& piece = pieces[i];
        const auto length = static_cast<int32_t>(piece.size());
        int32_t first = 0;
        while (first < length && IsWhite(CodePointAt(piece, first))) first = Next(piece, first);
        if (first < length) {
            // The first non-blank character is taken as a whole code point, so a letter stored as
            // a surrogate pair is not cut in two. If it has no case, nothing is capitalized in its
            // place: "1ST" becomes "1st".
            const int32_t next = Next(piece, first);
            out.append(piece, 0, static_cast<std::size_t>(first));
            out += ToUpper(piece.substr(static_cast<std::size_t>(first), static_cast<std::size_t>(next - first)),
                           locale);
            out += ToLower(piece.substr(static_cast<std::size_t>(next)), locale);
        }
        // A blank piece loses its spaces but not its delimiter: "a. .b" becomes "A..B".
        if (i + 1 < pieces.size() || endsWithDelimiter) out += delim;
    }
    return Utf8(out);
}

std::string TextUtility::ToTitleCase(std::string_view item, std::string_view culture) {
    const UText16 lower = ToLower(U(item), LocaleOf(culture));
    const std::string locale = uloc_getDefault();
    return Utf8(MapCase(lower, [&](UChar* d, int32_t cap, const UChar* src, int32_t len, UErrorCode* status) {
        // With a null break iterator ICU uses its own word boundaries for the locale.
        return u_strToTitle(d, cap, src, len, nullptr, locale.c_str(), status);
    }));
}

std::string TextUtility::GetNonWrappedVisualStringFromBdiString(std::string_view text, bool, TextCaseFormat caseFormat,
                                                                std::string_view cultureInfo) {
    return ToCase(text, caseFormat, cultureInfo);
}

bool TextUtility::IsRightToLeftCodePoint(char32_t c) {
    // Finds the first range that does not end before c; c is in the table only if that range also
    // starts at or before it. 0x05D5 lands in 0x05D0 to 0x05EA and matches, while 0x05BF lands on
    // 0x05C0 and does not. The ranges must stay sorted and must not overlap.
    const auto it = std::lower_bound(kRightToLeft.begin(), kRightToLeft.end(), c,
                                     [](const auto& range, char32_t v) { return range.second < v; });
    return it != kRightToLeft.end() && it->first <= c;
}

bool TextUtility::IsCharacterRAndAlCat(std::u16string_view text, std::size_t positionInText) {
    // An empty text answers false for any position; the range check applies to the others.
    if (text.empty()) return false;
    if (positionInText >= text.size())
        throw ArgumentOutOfRangeException(
            "Index was out of range. Must be non-negative and less than the size of the text.",
            std::string("positionInText"));
    const char16_t unit = text[positionInText];
    char32_t c = unit;
    if (IsHigh(unit)) {
        if (positionInText + 1 >= text.size() || !IsLow(text[positionInText + 1]))
            throw ArgumentException(
                Format("Found a high surrogate char without a following low surrogate at index: {0}.", positionInText),
                std::string("positionInText"));
        // Each half carries ten bits above 0x10000: 0xD802 and 0xDD00 give 0x10000 + 0x800 + 0x100
        // = 0x10900, which is in the table.
        c = 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (text[positionInText + 1] - 0xDC00);
    } else if (IsLow(unit)) {
        // The position must be the first unit of a character, so the second half of a valid pair
        // is refused here as well.
        throw ArgumentException(
            Format("Found a low surrogate char without a preceding high surrogate at index: {0}.", positionInText),
            std::string("positionInText"));
    }
    return IsRightToLeftCodePoint(c);
}

bool TextUtility::IsAnyCharacterRightToLeft(std::u16string_view text) {
    // Stepping by two is right after a high surrogate because the call in the body has already
    // thrown if no low one follows. The scan ends at the first match, so a broken surrogate behind
    // it goes unreported.
    for (std::size_t i = 0; i < text.size(); i += IsHigh(text[i]) ? 2 : 1) {
        bool rightToLeft = false;
        try {
            rightToLeft = IsCharacterRAndAlCat(text, i);
        } catch (const std::exception&) {
            RightToLeftFailure(text, std::current_exception());
        }
        if (rightToLeft) return true;
    }
    return false;
}

bool TextUtility::IsAnyCharacterRightToLeft(std::string_view utf8) {
    auto converted = utf::Utf8ToUtf16(utf8);
    // The whole text is checked before the scan, so ill-formed UTF-8 raises the exception even
    // when a right-to-left letter comes before it.
    if (!converted.valid)
        RightToLeftFailure(converted.text, std::make_exception_ptr(ArgumentException("The text is not valid UTF-8.")));
    return IsAnyCharacterRightToLeft(std::u16string_view(converted.text));
}

}  // namespace velmora::localization
