/*
 * Checks a text against a font one UTF-16 unit at a time and swaps in the process-wide fallback
 * font at the first gap.
 */
#include <velmora/localization/font_utility.h>

#include <velmora/logging/log.h>
#include <velmora/support/utf.h>

namespace velmora::localization {

namespace {

// A function-local static, so it is constructed on first use and does not depend on initialization
// order between sources.
std::shared_ptr<platform::engine::Font>& Slot() {
    static std::shared_ptr<platform::engine::Font> font;
    return font;
}

}  // namespace

std::shared_ptr<platform::engine::Font> FontUtility::DefaultFont() {
    // The built-in font is not stored in the slot, so the slot stays empty until SetDefaultFont
    // fills it.
    if (!Slot()) return platform::engine::Font::GetBuiltinResource(std::string(kBuiltinFontName));
    return Slot();
}

void FontUtility::SetDefaultFont(std::shared_ptr<platform::engine::Font> font) { Slot() = std::move(font); }

bool FontUtility::FontHasCharacter(const platform::engine::Font* font, char16_t c) {
    switch (c) {
        case 9:
        case 10:
        case 13:
        case 127:
        case 160:
        case 8217: return true;
        default: return font && font->HasCharacter(c);
    }
}

std::shared_ptr<platform::engine::Font> FontUtility::ValidateText(std::shared_ptr<platform::engine::Font> sourceFont,
                                                                  std::string_view text) {
    const std::u16string units = utf::Utf8ToUtf16(text).text;
    for (char16_t c : units) {
        // One unit cannot stand for a character above U+FFFF: U+1F600 arrives as 0xD83D 0xDE00 and
        // both halves are passed over.
        if (c >= 0xD800 && c <= 0xDFFF) continue;
        if (!FontHasCharacter(sourceFont.get(), c)) {
            const int number = c;
            logging::Log::WarningFormat("Unsupported character {0} ({1}) in text \"{2}\"", c, number, text);
            return DefaultFont();
        }
    }
    return sourceFont;
}

}  // namespace velmora::localization
