/*
 * Hands the exception switch its setting from the diagnostics config, or nullptr when the config
 * or the property is absent.
 */
#include "serialization/exceptions_binding.h"

#include "foundation/exceptions.h"

namespace velmora::serialization {

void ExceptionsBinding::Initialize(const std::shared_ptr<PropertyTree>& diagnosticsConfig) {
    using foundation::Exceptions;
    std::shared_ptr<SmartProperty> property;
    if (diagnosticsConfig) property = diagnosticsConfig->GetProperty(Exceptions::ThrowExceptionsPropertyPath);
    if (!property) {
        Exceptions::Initialize(nullptr);
        return;
    }
    // Wraps the property object itself instead of a text read from it here.
    Exceptions::Initialize(std::make_shared<SmartPropertyTextValue>(std::move(property)));
}

}  // namespace velmora::serialization
