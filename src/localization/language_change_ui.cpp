/*
 * Mirrors the current language into the toggles when the menu is enabled, and passes the selected
 * toggle's language on when ChangeLanguage is called.
 */
#include <velmora/localization/language_change_ui.h>

#include <velmora/localization/localization_system.h>

namespace velmora::localization {

void LanguageChangeUI::OnEnabled() {
    // Clears the earlier selection first, so a current language without a toggle shows none on.
    if (toggleGroup) toggleGroup->SetAllTogglesOff(true);
    const Language current = LocalizationSystem::GetCurrentLanguage();
    for (const auto& entry : toggles)
        if (entry.language == current && entry.toggle) {
            entry.toggle->SetIsOn(true);
            break;
        }
}

void LanguageChangeUI::ChangeLanguage() {
    platform::engine::Toggle* on = nullptr;
    if (toggleGroup) {
        const auto active = toggleGroup->ActiveToggles();
        if (!active.empty()) on = active.front();
    }
    // Starts as English, which also stands when the active toggle is not in the list.
    LanguageToggle chosen;
    if (on)
        for (const auto& entry : toggles)
            if (entry.toggle == on) {
                chosen = entry;
                break;
            }
    LocalizationSystem::ChangeLanguage(chosen.language);
}

}  // namespace velmora::localization
