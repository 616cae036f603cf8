#pragma once
// Glyph coverage of texts, with a fallback font.
#include <memory>
#include <string_view>

#include <velmora/platform/engine/font.h>

namespace velmora::localization {

class FontUtility {
public:
    static constexpr std::string_view kBuiltinFontName = "Arial.ttf";

    // The fallback; the engine's built-in "Arial.ttf" while none is set.
    static std::shared_ptr<platform::engine::Font> DefaultFont();
    static void SetDefaultFont(std::shared_ptr<platform::engine::Font> font);

    // Tab, line feed, carriage return, delete, no-break space and the right
    // single quotation mark always count as present. A null font has none
    // of the others.
    static bool FontHasCharacter(const platform::engine::Font* font, char16_t c);
    // The source font when it has every character of the text (surrogates
    // are skipped), else a warning for the first missing one and DefaultFont().
    static std::shared_ptr<platform::engine::Font> ValidateText(std::shared_ptr<platform::engine::Font> sourceFont,
                                                                std::string_view text);
};

}  // namespace velmora::localization
