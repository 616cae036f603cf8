#pragma once
// An on/off control. In a group, switching one toggle on switches the
// others off, and the group may refuse to switch its last toggle off.
#include <velmora/platform/engine/scene_object.h>
#include <velmora/support/event.h>

namespace velmora::platform::engine {

class ToggleGroup;

class Toggle : public Behaviour {
public:
    bool IsOn() const { return isOn_; }
    // Listeners of ValueChanged are told only when the value changes and
    // `notify` is set.
    void SetIsOn(bool on, bool notify = true);

    ToggleGroup* Group() const { return group_; }
    void SetGroup(ToggleGroup* group);

    // The new value; main thread.
    Event<bool> ValueChanged;

protected:
    void OnDestroyed() override;

private:
    friend class ToggleGroup;
    bool isOn_ = false;
    ToggleGroup* group_ = nullptr;
};

}  // namespace velmora::platform::engine
