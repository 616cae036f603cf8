#pragma once
// State-machine action: shows a localized text with up to three arguments
// on the target's TextLocalizerUI. A parameter whose text form is empty or
// "None" is absent, and so is every parameter after it.
#include <optional>
#include <string>
#include <vector>

#include <velmora/localization/text_localizer_ui.h>
#include <velmora/platform/vendor/state_machine_action.h>
#include <velmora/platform/vendor/state_machine_variable.h>

namespace velmora::localization {

class SetLocalizedTextAction : public platform::vendor::StateMachineAction {
public:
    platform::vendor::OwnerDefault target;
    platform::vendor::StringVariable textString;
    platform::vendor::AnyVariable parameter1;
    platform::vendor::AnyVariable parameter2;
    platform::vendor::AnyVariable parameter3;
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
