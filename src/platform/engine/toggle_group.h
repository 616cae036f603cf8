#pragma once
// A set of toggles of which at most one is on.
#include <vector>

#include <velmora/platform/engine/scene_object.h>

namespace velmora::platform::engine {

class Toggle;

class ToggleGroup : public Behaviour {
public:
    bool AllowSwitchOff() const { return allowSwitchOff_; }
    void SetAllowSwitchOff(bool allow) { allowSwitchOff_ = allow; }

    // Toggles in registration order.
    const std::vector<Toggle*>& Toggles() const { return toggles_; }
    // The toggles that are on, in registration order.
    std::vector<Toggle*> ActiveToggles() const;
    bool AnyTogglesOn() const;
    // Switches every toggle off, even when the group does not allow it.
    void SetAllTogglesOff(bool sendCallback = true);

protected:
    void OnDestroyed() override;

private:
    friend class Toggle;
    void Register(Toggle* toggle);
    void Unregister(Toggle* toggle);
    void NotifyToggleOn(Toggle* toggle, bool sendCallback);

    std::vector<Toggle*> toggles_;
    bool allowSwitchOff_ = false;
};

}  // namespace velmora::platform::engine
