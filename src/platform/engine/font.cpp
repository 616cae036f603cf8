/*
 * Builds fonts from bytes, files or built-in names and answers whether they cover a character.
 * Parsing is left to the current engine, whose FontFace the font then owns. FromFile only reads
 * the file and hands its bytes to FromBytes.
 */
#include <velmora/platform/engine/font.h>

#include <fstream>
#include <iterator>

#include <velmora/platform/engine/engine.h>

namespace velmora::platform::engine {

Font::Font(std::string name) : name_(std::move(name)) {}
Font::Font(std::string name, std::unique_ptr<FontFace> face) : name_(std::move(name)), face_(std::move(face)) {}
Font::~Font() = default;

std::shared_ptr<Font> Font::FromBytes(std::string name, std::vector<std::uint8_t> data) {
    if (data.size() < 12) return nullptr;
    const Engine* engine = Engine::Instance();
    // Without an engine the face is null, which ends in the same null result as unusable data.
    auto face = engine ? engine->ReadFont(std::move(data)) : nullptr;
    if (!face) return nullptr;
    return std::make_shared<Font>(std::move(name), std::move(face));
}

std::shared_ptr<Font> Font::FromFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return nullptr;
    std::vector<std::uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Reaching the end of the file is normal; only a real read error rejects the data.
    if (in.bad()) return nullptr;
    return FromBytes(file.stem().string(), std::move(data));
}

std::shared_ptr<Font> Font::GetBuiltinResource(const std::string& name) {
    Engine* engine = Engine::Instance();
    // Without an engine each call makes a new empty font, so equal names do not share an object.
    return engine ? engine->BuiltinFont(name) : std::make_shared<Font>(name);
}

bool Font::HasCharacter(char32_t codepoint) const {
    // Code points above the Unicode maximum never reach the face.
    if (!face_ || codepoint > 0x10FFFF) return false;
    return face_->HasCharacter(codepoint);
}

}  // namespace velmora::platform::engine
