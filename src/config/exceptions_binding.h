#pragma once
// Connects the error-raising policy to the "diagnostics" subtree of the
// configuration: the switch follows the live "throwExceptions" property.
#include <memory>

#include <velmora/foundation/live_text_value.h>
#include <velmora/serialization/property_tree.h>
#include <velmora/serialization/smart_property.h>

namespace velmora::config {

// A SmartProperty seen as a live text value.
class SmartPropertyTextValue final : public foundation::ILiveTextValue {
public:
    explicit SmartPropertyTextValue(std::shared_ptr<serialization::SmartProperty> property)
        : property_(std::move(property)) {}
    std::string Value() const override { return property_->Value(); }
    Subscription SubscribeChanged(std::function<void(const std::string&)> handler) override {
        return property_->ValueChanged().Subscribe(std::move(handler));
    }

private:
    std::shared_ptr<serialization::SmartProperty> property_;
};

class ExceptionsBinding {
public:
    // Follows "throwExceptions" of the subtree; with no subtree, or a subtree
    // without that property, the switch is a free-standing "true" (the
    // configured default).
    static void Initialize(const std::shared_ptr<serialization::PropertyTree>& diagnosticsConfig);
};

}  // namespace velmora::config
