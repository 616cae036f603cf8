#pragma once
// One text value with change notification.
#include <memory>
#include <string>

#include <velmora/serialization/lazy_event.h>

namespace velmora::serialization {

class SmartProperty {
public:
    SmartProperty() = default;
    explicit SmartProperty(std::string value) : value_(std::move(value)) {}
    virtual ~SmartProperty() = default;
    SmartProperty(const SmartProperty&) = delete;
    SmartProperty& operator=(const SmartProperty&) = delete;

    const std::string& Value() const noexcept { return value_; }
    // Stores the value; when it differs, fires ValueChanged and ValueChangedFrom.
    void SetValue(std::string value) {
        if (value == value_) return;
        std::string old = std::exchange(value_, std::move(value));
        SendUpdateEvent(old);
    }
    // Stores the value without notification; true when it changed.
    bool Update(std::string value) {
        if (value == value_) return false;
        value_ = std::move(value);
        return true;
    }
    // Fires the value events for a change made earlier through Update.
    void SendUpdateEvent(const std::string& oldValue) {
        if (!events_.HasSubscribers()) return;
        const std::string now = value_;  // a handler may change the value again
        auto& e = events_.Get();
        e.changed.Raise(now);
        e.changedFrom.Raise(now, oldValue);
    }

    // (newValue)
    Event<const std::string&>& ValueChanged() { return events_.Get().changed; }
    // (newValue, oldValue)
    Event<const std::string&, const std::string&>& ValueChangedFrom() { return events_.Get().changedFrom; }

    // A new, unobserved property with the same value (and kind).
    virtual std::shared_ptr<SmartProperty> Clone() const { return std::make_shared<SmartProperty>(value_); }

protected:
    // The stored text, for readers that fill a fresh property in place.
    std::string& MutableValue() noexcept { return value_; }

private:
    struct Events {
        Event<const std::string&> changed;
        Event<const std::string&, const std::string&> changedFrom;
    };
    // Allocated on first subscription.
    class LazyEvents {
    public:
        Events& Get() {
            if (!p_) p_ = std::make_unique<Events>();
            return *p_;
        }
        bool HasSubscribers() const { return p_ && (p_->changed.HasSubscribers() || p_->changedFrom.HasSubscribers()); }

    private:
        std::unique_ptr<Events> p_;
    };

    std::string value_;
    LazyEvents events_;
};

}  // namespace velmora::serialization
