#pragma once
// An action's target: the machine's owner, or a chosen object.
#include <velmora/platform/vendor/fsm_variable.h>

namespace velmora::platform::vendor {

enum class OwnerDefaultOption { UseOwner, SpecifyGameObject };

struct FsmOwnerDefault {
    OwnerDefaultOption ownerOption = OwnerDefaultOption::UseOwner;
    FsmObject gameObject = FsmObject::None();
};

}  // namespace velmora::platform::vendor
