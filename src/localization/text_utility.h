#pragma once
// Culture-aware case conversion (ICU) and right-to-left detection. Texts are
// UTF-8; a culture is a name such as "tr-TR" or "en", empty for the current
// culture. Right-to-left checks count UTF-16 code units.
#include <cstddef>
#include <string>
#include <string_view>

#include <velmora/localization/text_case_format.h>

namespace velmora::localization {

class TextUtility {
public:
    // ArgumentOutOfRangeException ("format") for a value outside TextCaseFormat.
    static std::string ToCase(std::string_view item, TextCaseFormat format, std::string_view culture = {});
    // Upper-cases the first letter of every piece between delimiters and
    // lower-cases the rest; blank pieces disappear.
    static std::string ToSentenceCase(std::string_view item, std::string_view delimiter = ".",
                                      std::string_view culture = {});
    // Lower-cases with the culture, then upper-cases the first letter of each
    // word by the current culture's rules.
    static std::string ToTitleCase(std::string_view item, std::string_view culture = {});
    static std::string GetNonWrappedVisualStringFromBdiString(std::string_view text, bool rightToLeft,
                                                              TextCaseFormat caseFormat,
                                                              std::string_view cultureInfo = {});

    // True at the first code point of bidirectional class R or AL (as far as
    // the built-in list goes). A broken surrogate (or, for UTF-8, an
    // ill-formed sequence) raises velmora::Exception with a hex dump.
    static bool IsAnyCharacterRightToLeft(std::u16string_view text);
    static bool IsAnyCharacterRightToLeft(std::string_view utf8);
    // The code point at the UTF-16 position (a surrogate pair combined).
    // ArgumentOutOfRangeException for a position outside the text,
    // ArgumentException for a broken surrogate there.
    static bool IsCharacterRAndAlCat(std::u16string_view text, std::size_t positionInText);
    static bool IsRightToLeftCodePoint(char32_t c);
};

}  // namespace velmora::localization
