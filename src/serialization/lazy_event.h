#pragma once
// An Event that allocates nothing until someone subscribes: documents hold
// many values and few of them are ever observed.
#include <memory>
#include <utility>

#include <velmora/support/event.h>

namespace velmora::serialization {

template <class... Args>
class LazyEvent {
public:
    LazyEvent() = default;
    LazyEvent(LazyEvent&&) noexcept = default;
    LazyEvent& operator=(LazyEvent&&) noexcept = default;

    Event<Args...>& Get() {
        if (!event_) event_ = std::make_unique<Event<Args...>>();
        return *event_;
    }
    bool HasSubscribers() const { return event_ && event_->HasSubscribers(); }
    template <class... A>
    void Raise(A&&... args) const {
        if (event_) event_->Raise(std::forward<A>(args)...);
    }

private:
    std::unique_ptr<Event<Args...>> event_;
};

}  // namespace velmora::serialization
