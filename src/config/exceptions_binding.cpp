/*
 * Gives the error-raising policy either the live property, wrapped as a text value, or null.
 */
#include <velmora/config/exceptions_binding.h>

#include <velmora/foundation/exceptions.h>

namespace velmora::config {

void ExceptionsBinding::Initialize(const std::shared_ptr<serialization::PropertyTree>& diagnosticsConfig) {
    using foundation::Exceptions;
    std::shared_ptr<serialization::SmartProperty> property;
    if (diagnosticsConfig) property = diagnosticsConfig->GetProperty(Exceptions::ThrowExceptionsPropertyPath);
    // A missing subtree and a missing property both arrive here as null, which the adapter below
    // would dereference in Value.
    if (!property) {
        Exceptions::Initialize(nullptr);
        return;
    }
    Exceptions::Initialize(std::make_shared<SmartPropertyTextValue>(std::move(property)));
}

}  // namespace velmora::config
