#pragma once
// The engine's text component: a text with its font, shared material and
// spacing. Setting the text refreshes the layout (counted, for tests and the
// simulator's timeline).
#include <cstdint>
#include <memory>
#include <string>

#include <velmora/platform/engine/font.h>
#include <velmora/platform/engine/scene_object.h>
#include <velmora/platform/engine/material.h>
#include <velmora/support/event.h>

namespace velmora::platform::engine {

class Text : public Behaviour {
public:
    const std::string& GetText() const { return text_; }
    // Sets the text and refreshes the layout.
    void SetText(std::string text);

    const std::shared_ptr<Font>& GetFont() const { return font_; }
    void SetFont(std::shared_ptr<Font> font) { font_ = std::move(font); }
    const std::shared_ptr<Material>& SharedMaterial() const { return material_; }
    void SetSharedMaterial(std::shared_ptr<Material> material) { material_ = std::move(material); }

    float CharacterSpacing() const { return characterSpacing_; }
    void SetCharacterSpacing(float spacing) { characterSpacing_ = spacing; }
    float LineSpacing() const { return lineSpacing_; }
    void SetLineSpacing(float spacing) { lineSpacing_ = spacing; }

    // How many times the layout was rebuilt.
    std::uint64_t LayoutVersion() const { return layoutVersion_; }
    Event<const std::string&> TextChanged;

private:
    std::string text_;
    std::shared_ptr<Font> font_;
    std::shared_ptr<Material> material_;
    float characterSpacing_ = 0;
    float lineSpacing_ = 0;
    std::uint64_t layoutVersion_ = 0;
};

}  // namespace velmora::platform::engine
