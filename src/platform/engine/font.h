#pragma once
// A font asset built from TrueType data. Glyph coverage comes from the
// font's character map; a font without data (for example a missing file)
// has a name and no glyphs.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace velmora::platform::engine {

class Font {
public:
    // An empty font: a name and no glyphs.
    explicit Font(std::string name);
    ~Font();
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;

    // Null when the data is not a usable TrueType font.
    static std::shared_ptr<Font> FromBytes(std::string name, std::vector<std::uint8_t> data);
    // Null when the file cannot be read or is not a TrueType font. The font is
    // named after the file's stem.
    static std::shared_ptr<Font> FromFile(const std::filesystem::path& file);
    // The engine's built-in font resource by its name ("Arial.ttf"). The
    // headless engine backs it with an installed sans-serif face when one is
    // there, else it is an empty font. One object per name for the process.
    static std::shared_ptr<Font> GetBuiltinResource(const std::string& name);

    const std::string& Name() const { return name_; }
    bool HasData() const { return info_ != nullptr; }
    // True when the character map has a glyph for the code point.
    bool HasCharacter(char32_t codepoint) const;

private:
    struct Info;
    std::string name_;
    std::vector<std::uint8_t> data_;
    std::unique_ptr<Info> info_;
};

}  // namespace velmora::platform::engine
