#pragma once
// A font asset. Glyph coverage comes from the font's character map, which
// the engine reads (Engine::ReadFont); a font without data (for example a
// missing file) has a name and no glyphs.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace velmora::platform::engine {

// A font's character map, as the engine reads it from the font's data.
class FontFace {
public:
    virtual ~FontFace() = default;
    virtual bool HasCharacter(char32_t codepoint) const = 0;
};

class Font {
public:
    // An empty font: a name and no glyphs.
    explicit Font(std::string name);
    Font(std::string name, std::unique_ptr<FontFace> face);
    ~Font();
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;

    // Null when the data is not a usable TrueType font, or no engine runs.
    static std::shared_ptr<Font> FromBytes(std::string name, std::vector<std::uint8_t> data);
    // Null when the file cannot be read or is not a TrueType font. The font is
    // named after the file's stem.
    static std::shared_ptr<Font> FromFile(const std::filesystem::path& file);
    // The engine's built-in font resource by its name ("Arial.ttf"), one
    // object per name for the process (Engine::BuiltinFont); an empty font
    // when no engine runs.
    static std::shared_ptr<Font> GetBuiltinResource(const std::string& name);

    const std::string& Name() const { return name_; }
    bool HasData() const { return face_ != nullptr; }
    // True when the character map has a glyph for the code point.
    bool HasCharacter(char32_t codepoint) const;

private:
    std::string name_;
    std::unique_ptr<FontFace> face_;
};

}  // namespace velmora::platform::engine
