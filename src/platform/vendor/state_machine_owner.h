#pragma once
// An action's target: the machine's owner, or a chosen object.
#include <velmora/platform/vendor/state_machine_variable.h>

namespace velmora::platform::vendor {

enum class OwnerDefaultOption { UseOwner, SpecifySceneObject };

struct OwnerDefault {
    OwnerDefaultOption ownerOption = OwnerDefaultOption::UseOwner;
    ObjectVariable sceneObject = ObjectVariable::None();
};

}  // namespace velmora::platform::vendor
