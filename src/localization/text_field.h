#pragma once
// What the localization system keeps per registered text, and the material
// pairs it swaps with the fonts.
#include <memory>
#include <string>

#include <velmora/platform/engine/material.h>
#include <velmora/platform/engine/text.h>

namespace velmora::localization {

class TextLocalizerUI;

struct TextField {
    // Null (or destroyed) once the objects went away.
    platform::engine::Text* TextMesh() const;
    TextLocalizerUI* TextLocalization() const;

    std::weak_ptr<platform::engine::Component> textMesh;
    std::weak_ptr<platform::engine::Component> textLocalization;
    float charSpacing = 0;  // as registered
    float lineSpacing = 0;
};

struct FontMaterialPair {
    std::string description;
    std::shared_ptr<platform::engine::Material> latin;
    std::shared_ptr<platform::engine::Material> assianRussian;
};

}  // namespace velmora::localization
