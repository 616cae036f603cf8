#pragma once
// Binds one on-screen text to a localization key, with optional format
// arguments for its "{0}", "{1}", ... placeholders. A text whose
// placeholders do not fit the arguments is shown unformatted, with a
// console error.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <velmora/platform/engine/scene_object.h>
#include <velmora/platform/engine/text.h>

namespace velmora::localization {

class TextLocalizerUI : public platform::engine::Behaviour {
public:
    // Scene settings.
    bool initiallyDisabled = false;
    std::string key;
    std::vector<std::string> parameters;

    // The text component; the one on the same object when unset.
    platform::engine::Text* TextMesh() const;
    void SetTextMesh(platform::engine::Text* text);

    // Re-reads the key's text in the current language and applies the
    // stored parameters (when there is at least one).
    void Refresh();
    // Stores key and parameters and shows the text; the parameters format
    // the text whenever they are given (an empty list formats with none).
    void SetLocalizedText(std::string localeKey, std::optional<std::vector<std::string>> valueParameters);
    // Shows a raw text.
    void SetTextEditor(std::string text);
    // "/Canvas/Menu/Title" for Title under Menu under the root Canvas.
    std::string PrintPath() const;

    static std::string PathOf(const platform::engine::SceneObject& object);

protected:
    void Awake() override;
    void Start() override;

private:
    std::string Formatted(const std::string& text, const std::vector<std::string>& args) const;
    std::weak_ptr<platform::engine::Component> textMesh_;
};

}  // namespace velmora::localization
