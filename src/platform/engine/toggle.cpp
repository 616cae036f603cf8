#include <velmora/platform/engine/toggle.h>

#include <algorithm>

#include <velmora/platform/engine/toggle_group.h>

namespace velmora::platform::engine {

void Toggle::SetIsOn(bool on, bool notify) {
    if (on == isOn_) return;
    // A group that must keep one toggle on refuses to switch off its last one.
    if (!on && group_ && !group_->AllowSwitchOff() && group_->ActiveToggles().size() <= 1) return;
    isOn_ = on;
    if (on && group_) group_->NotifyToggleOn(this, notify);
    if (notify) ValueChanged.Raise(isOn_);
}

void Toggle::SetGroup(ToggleGroup* group) {
    if (group_ == group) return;
    if (group_) group_->Unregister(this);
    group_ = group;
    if (group_) {
        group_->Register(this);
        if (isOn_) group_->NotifyToggleOn(this, true);
    }
}

void Toggle::OnDestroyed() { SetGroup(nullptr); }

}  // namespace velmora::platform::engine
