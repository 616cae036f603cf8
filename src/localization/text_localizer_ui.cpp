/*
 * Looks up the text of a key through LocalizationSystem and writes it to a text component held by
 * weak reference. Start shows the key set in the scene, SetLocalizedText replaces key and
 * parameters, and Refresh repeats the look-up from what is stored. Both of the latter format
 * through Formatted, which falls back to the plain text.
 */
#include <velmora/localization/text_localizer_ui.h>

#include <velmora/localization/localization_system.h>
#include <velmora/platform/engine/console.h>
#include <velmora/support/errors.h>
#include <velmora/support/format.h>

namespace velmora::localization {

using platform::engine::Text;

Text* TextLocalizerUI::TextMesh() const {
    auto c = textMesh_.lock();
    if (!c || c->IsDestroyed()) return nullptr;
    return static_cast<Text*>(c.get());
}

void TextLocalizerUI::SetTextMesh(Text* text) {
    if (text)
        textMesh_ = text->WeakSelf();
    else
        textMesh_.reset();
}

void TextLocalizerUI::Awake() {
    // A text component set before Awake is kept; otherwise the one on the same object is taken.
    if (!TextMesh()) SetTextMesh(GetSceneObject().GetComponent<Text>());
}

void TextLocalizerUI::Start() {
    if (initiallyDisabled) return;
    if (key.empty()) {
        platform::engine::debug::LogError("Empty localization key in game object " + PrintPath() + "!", this);
        return;
    }
    if (Text* text = TextMesh()) text->SetText(LocalizationSystem::GetLocalizedValue(key));
}

void TextLocalizerUI::Refresh() {
    Text* text = TextMesh();
    if (!text || key.empty()) return;
    std::string value = LocalizationSystem::GetLocalizedValue(key);
    if (!parameters.empty()) value = Formatted(value, parameters);
    text->SetText(std::move(value));
}

void TextLocalizerUI::SetLocalizedText(std::string localeKey, std::optional<std::vector<std::string>> valueParameters) {
    key = std::move(localeKey);
    // Key and parameters are stored before the text component is checked, so a later Refresh can
    // use them even if nothing can be shown now.
    if (valueParameters)
        parameters = *valueParameters;
    else
        parameters.clear();
    std::string value = LocalizationSystem::GetLocalizedValue(key);
    if (!TextMesh()) SetTextMesh(GetSceneObject().GetComponent<Text>());
    Text* text = TextMesh();
    if (!text) return;
    // The test is whether a list was given, not whether it has entries, so an empty list is
    // formatted too.
    if (valueParameters) value = Formatted(value, *valueParameters);
    text->SetText(std::move(value));
}

void TextLocalizerUI::SetTextEditor(std::string text) {
    if (!TextMesh()) SetTextMesh(GetSceneObject().GetComponent<Text>());
    if (Text* t = TextMesh()) t->SetText(std::move(text));
}

std::string TextLocalizerUI::PathOf(const platform::engine::SceneObject& object) {
    std::string path = "/" + object.Name();
    // Parents are put in front on the way up: "/Title", "/Menu/Title", "/Canvas/Menu/Title".
    for (auto* p = object.GetTransform().Parent(); p; p = p->Parent()) path = "/" + p->GetSceneObject().Name() + path;
    return path;
}

std::string TextLocalizerUI::PrintPath() const { return PathOf(GetSceneObject()); }

std::string TextLocalizerUI::Formatted(const std::string& text, const std::vector<std::string>& args) const {
    std::vector<FormatArg> formatArgs;
    formatArgs.reserve(args.size());
    for (const auto& a : args) formatArgs.emplace_back(a);
    try {
        // Output goes to a local string, so a failure halfway drops the partial result and the
        // caller gets the text as it was.
        std::string out;
        FormatTo(out, text, formatArgs);
        return out;
    } catch (const FormatException& e) {
        platform::engine::debug::LogError(
            "Cannot format the text of localization key " + key + " in " + PrintPath() + ": " + e.what(), this);
        return text;
    }
}

}  // namespace velmora::localization
