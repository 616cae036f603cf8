#include <velmora/platform/engine/font.h>

#include <fstream>
#include <iterator>
#include <map>
#include <mutex>

#define STB_TRUETYPE_IMPLEMENTATION
#define STBTT_STATIC
#include <stb/stb_truetype.h>

namespace velmora::platform::engine {

struct Font::Info {
    stbtt_fontinfo font{};
};

Font::Font(std::string name) : name_(std::move(name)) {}
Font::~Font() = default;

std::shared_ptr<Font> Font::FromBytes(std::string name, std::vector<std::uint8_t> data) {
    if (data.size() < 12) return nullptr;
    auto font = std::make_shared<Font>(std::move(name));
    font->data_ = std::move(data);
    const int offset = stbtt_GetFontOffsetForIndex(font->data_.data(), 0);
    if (offset < 0 || static_cast<std::size_t>(offset) >= font->data_.size()) return nullptr;
    auto info = std::make_unique<Info>();
    if (!stbtt_InitFont(&info->font, font->data_.data(), offset)) return nullptr;
    font->info_ = std::move(info);
    return font;
}

std::shared_ptr<Font> Font::FromFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return nullptr;
    std::vector<std::uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return nullptr;
    return FromBytes(file.stem().string(), std::move(data));
}

std::shared_ptr<Font> Font::GetBuiltinResource(const std::string& name) {
    static std::mutex m;
    static std::map<std::string, std::shared_ptr<Font>> cache;
    std::lock_guard lock(m);
    auto& slot = cache[name];
    if (!slot) {
        auto face = FromFile("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
        if (face) {
            face->name_ = name;
            slot = std::move(face);
        } else {
            slot = std::make_shared<Font>(name);
        }
    }
    return slot;
}

bool Font::HasCharacter(char32_t codepoint) const {
    if (!info_ || codepoint > 0x10FFFF) return false;
    return stbtt_FindGlyphIndex(&info_->font, static_cast<int>(codepoint)) != 0;
}

}  // namespace velmora::platform::engine
