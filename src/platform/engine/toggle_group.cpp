/*
 * Keeps the list of a group's toggles and switches the others off when one goes on. Toggles
 * register themselves and report through NotifyToggleOn, which calls back into Toggle::SetIsOn.
 */
#include <velmora/platform/engine/toggle_group.h>

#include <algorithm>

#include <velmora/platform/engine/toggle.h>

namespace velmora::platform::engine {

std::vector<Toggle*> ToggleGroup::ActiveToggles() const {
    std::vector<Toggle*> out;
    for (Toggle* t : toggles_)
        if (t->IsOn()) out.push_back(t);
    return out;
}

bool ToggleGroup::AnyTogglesOn() const {
    return std::any_of(toggles_.begin(), toggles_.end(), [](const Toggle* t) { return t->IsOn(); });
}

void ToggleGroup::SetAllTogglesOff(bool sendCallback) {
    const bool allow = allowSwitchOff_;
    // Toggle::SetIsOn refuses to switch off the last active toggle unless this flag is set, so it
    // is raised for the loop and then restored.
    allowSwitchOff_ = true;
    const std::vector<Toggle*> all = toggles_;
    for (Toggle* t : all) t->SetIsOn(false, sendCallback);
    allowSwitchOff_ = allow;
}

void ToggleGroup::Register(Toggle* toggle) {
    if (std::find(toggles_.begin(), toggles_.end(), toggle) == toggles_.end()) toggles_.push_back(toggle);
}

void ToggleGroup::Unregister(Toggle* toggle) { std::erase(toggles_, toggle); }

void ToggleGroup::NotifyToggleOn(Toggle* toggle, bool sendCallback) {
    const bool allow = allowSwitchOff_;
    allowSwitchOff_ = true;
    // Loops over a copy, since a ValueChanged handler may change the group's list.
    const std::vector<Toggle*> all = toggles_;
    for (Toggle* t : all)
        if (t != toggle) t->SetIsOn(false, sendCallback);
    allowSwitchOff_ = allow;
}

void ToggleGroup::OnDestroyed() {
    const std::vector<Toggle*> all = std::move(toggles_);
    toggles_.clear();
    // Otherwise the toggles would keep pointing at a destroyed group.
    for (Toggle* t : all) t->group_ = nullptr;
}

}  // namespace velmora::platform::engine
