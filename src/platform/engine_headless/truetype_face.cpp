/*
 * Answers whether a font has a character by looking it up in the font's own character map through
 * stb_truetype. ReadTrueTypeFace builds a face from raw bytes and hands it out only after Init has
 * succeeded. BuiltinFont feeds it the installed font file and keeps one result per name under a
 * lock.
 */
#include <velmora/platform/engine_headless/truetype_face.h>

#include <fstream>
#include <iterator>
#include <map>
#include <mutex>

#define STB_TRUETYPE_IMPLEMENTATION
#define STBTT_STATIC
#include <stb/stb_truetype.h>

namespace velmora::platform::engine_headless {

namespace {

class TrueTypeFace final : public engine::FontFace {
public:
    explicit TrueTypeFace(std::vector<std::uint8_t> data) : data_(std::move(data)) {}

    // font_ keeps pointing into data_, so the bytes must stay unchanged for the life of the face.
    bool Init() {
        const int offset = stbtt_GetFontOffsetForIndex(data_.data(), 0);
        if (offset < 0 || static_cast<std::size_t>(offset) >= data_.size()) return false;
        return stbtt_InitFont(&font_, data_.data(), offset) != 0;
    }

    bool HasCharacter(char32_t codepoint) const override {
        // Glyph 0 is the font's missing-character glyph, so it counts as absent.
        return stbtt_FindGlyphIndex(&font_, static_cast<int>(codepoint)) != 0;
    }

private:
    std::vector<std::uint8_t> data_;
    stbtt_fontinfo font_{};
};

}  // namespace

std::unique_ptr<engine::FontFace> ReadTrueTypeFace(std::vector<std::uint8_t> data) {
    // stb_truetype takes no length; the file header alone is 12 bytes.
    if (data.size() < 12) return nullptr;
    auto face = std::make_unique<TrueTypeFace>(std::move(data));
    if (!face->Init()) return nullptr;
    return face;
}

std::shared_ptr<engine::Font> BuiltinFont(const std::string& name) {
    static std::mutex m;
    static std::map<std::string, std::shared_ptr<engine::Font>> cache;
    std::lock_guard lock(m);
    auto& slot = cache[name];
    if (!slot) {
        std::unique_ptr<engine::FontFace> face;
        std::ifstream in("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
        if (in) {
            std::vector<std::uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            if (!in.bad()) face = ReadTrueTypeFace(std::move(data));
        }
        // A null face is cached too, so a failed read is not repeated for that name.
        slot = std::make_shared<engine::Font>(name, std::move(face));
    }
    return slot;
}

}  // namespace velmora::platform::engine_headless
