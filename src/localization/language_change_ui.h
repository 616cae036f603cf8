#pragma once
// The language menu: one toggle per language in a toggle group.
#include <vector>

#include <velmora/localization/language.h>
#include <velmora/platform/engine/scene_object.h>
#include <velmora/platform/engine/toggle.h>
#include <velmora/platform/engine/toggle_group.h>

namespace velmora::localization {

struct LanguageToggle {
    platform::engine::Toggle* toggle = nullptr;
    Language language = Language::English;
};

class LanguageChangeUI : public platform::engine::Behaviour {
public:
    std::vector<LanguageToggle> toggles;
    platform::engine::ToggleGroup* toggleGroup = nullptr;

    // Switches to the language of the first toggle of the group that is on;
    // English when none is.
    void ChangeLanguage();

protected:
    // Shows the current language: every toggle off, then its toggle on.
    void OnEnabled() override;
};

}  // namespace velmora::localization
