#pragma once
// State-machine action: shows a localized text with up to three arguments
// on the target's TextLocalizerUI. A parameter whose text form is empty or
// "None" is absent, and so is every parameter after it.
#include <optional>
#include <string>
#include <vector>

#include <velmora/localization/text_localizer_ui.h>
#include <velmora/platform/vendor/fsm_state_action.h>
#include <velmora/platform/vendor/fsm_variable.h>

namespace velmora::localization {

class SetLocalizedTextAction : public platform::vendor::FsmStateAction {
public:
    platform::vendor::FsmOwnerDefault target;
    platform::vendor::FsmString textString;
    platform::vendor::FsmVar parameter1;
    platform::vendor::FsmVar parameter2;
    platform::vendor::FsmVar parameter3;
    bool everyFrame = false;

    void Reset() override;
    void OnEnter() override;
    void OnUpdate() override;

    // The arguments the parameters give now.
    std::optional<std::vector<std::string>> Arguments() const;

private:
    void Apply();
    TextLocalizerUI* textLocalizer = nullptr;
    std::weak_ptr<platform::engine::Component> textLocalizerRef_;
};

}  // namespace velmora::localization
