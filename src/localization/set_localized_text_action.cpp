/*
 * Entering the state finds the TextLocalizerUI on the target object and keeps it for later frames.
 * Without everyFrame the text is then applied once and the action finishes; with it, OnUpdate
 * applies the text anew and the action stays running.
 */
#include <velmora/localization/set_localized_text_action.h>

#include <velmora/platform/engine/console.h>

namespace velmora::localization {

namespace {

bool Absent(const platform::vendor::AnyVariable& v) {
    const std::string text = v.ToString();
    return text.empty() || text == "None";
}

}  // namespace

void SetLocalizedTextAction::Reset() {
    target = {};
    textString = platform::vendor::StringVariable();
    parameter1 = {};
    parameter2 = {};
    parameter3 = {};
    everyFrame = false;
    textLocalizer = nullptr;
    textLocalizerRef_.reset();
}

void SetLocalizedTextAction::OnEnter() {
    textLocalizer = nullptr;
    textLocalizerRef_.reset();
    if (auto* object = GetOwnerDefaultTarget(target)) {
        textLocalizer = object->GetComponent<TextLocalizerUI>();
        if (textLocalizer)
            textLocalizerRef_ = textLocalizer->WeakSelf();
        else
            platform::engine::debug::LogError("Missing text localization script TextLocalizerUI in " +
                                              TextLocalizerUI::PathOf(*object) + "!");
    }
    if (!everyFrame) {
        Apply();
        Finish();
    }
}

void SetLocalizedTextAction::OnUpdate() {
    if (everyFrame) Apply();
}

std::optional<std::vector<std::string>> SetLocalizedTextAction::Arguments() const {
    // An absent parameter hides those after it: "A", "None", "C" gives just {"A"}. No argument at
    // all gives nullopt rather than an empty list, so SetLocalizedText skips formatting.
    if (Absent(parameter1)) return std::nullopt;
    if (Absent(parameter2)) return std::vector<std::string>{parameter1.ToString()};
    if (Absent(parameter3)) return std::vector<std::string>{parameter1.ToString(), parameter2.ToString()};
    return std::vector<std::string>{parameter1.ToString(), parameter2.ToString(), parameter3.ToString()};
}

void SetLocalizedTextAction::Apply() {
    // The raw pointer is used only while this lock holds the component, which may have gone since
    // OnEnter.
    auto alive = textLocalizerRef_.lock();
    if (!alive || alive->IsDestroyed() || !GetOwnerDefaultTarget(target)) return;
    textLocalizer->SetLocalizedText(textString.Value(), Arguments());
}

}  // namespace velmora::localization
