#pragma once
// A text value that lives elsewhere (for example a configuration property)
// and tells when it changes. Lets low layers follow settings without knowing
// where they are stored.
#include <functional>
#include <string>

#include <velmora/support/event.h>

namespace velmora::foundation {

class ILiveTextValue {
public:
    virtual ~ILiveTextValue() = default;
    virtual std::string Value() const = 0;
    // The handler receives the new value; it runs on the thread that changes it.
    virtual Subscription SubscribeChanged(std::function<void(const std::string&)> handler) = 0;
};

// A value owned by nobody else; it never changes unless set here.
class FixedTextValue final : public ILiveTextValue {
public:
    explicit FixedTextValue(std::string value) : value_(std::move(value)) {}
    std::string Value() const override { return value_; }
    Subscription SubscribeChanged(std::function<void(const std::string&)> handler) override {
        return changed_.Subscribe(std::move(handler));
    }
    void SetValue(std::string value) {
        if (value == value_) return;
        value_ = std::move(value);
        changed_.Raise(value_);
    }

private:
    std::string value_;
    Event<const std::string&> changed_;
};

}  // namespace velmora::foundation
