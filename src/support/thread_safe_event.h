#pragma once
// Multicast notification that may be raised on one thread while handlers are
// added or removed on another (a vendor SDK calling back on its own thread
// while the main thread unsubscribes). Raise calls the handlers subscribed
// when it began and skips any removed meanwhile; a handler already running
// when its subscription is removed still finishes, so handlers should hold
// weak references and post their work to the main thread. Tokens are the
// ordinary Subscription / ScopedSubscription.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include <velmora/support/event.h>

namespace velmora {

template <class... Args>
class ThreadSafeEvent {
public:
    using Handler = std::function<void(Args...)>;

    ThreadSafeEvent() : core_(std::make_shared<Core>()) {}
    ThreadSafeEvent(const ThreadSafeEvent&) = delete;
    ThreadSafeEvent& operator=(const ThreadSafeEvent&) = delete;

    Subscription Subscribe(Handler h) {
        std::lock_guard lock(core_->m);
        const std::uint64_t id = ++core_->nextId;
        core_->slots.push_back(Slot{id, std::make_shared<const Handler>(std::move(h))});
        return Subscription(core_, id);
    }
    Subscription operator+=(Handler h) { return Subscribe(std::move(h)); }
    void Unsubscribe(Subscription& s) { s.Unsubscribe(); }

    // A handler that throws ends the raise; the exception reaches the raiser.
    template <class... A>
    void Raise(A&&... args) const {
        const auto core = core_;  // the owner may be destroyed by a handler
        std::vector<Slot> snapshot;
        {
            std::lock_guard lock(core->m);
            snapshot = core->slots;
        }
        for (const auto& slot : snapshot) {
            if (!core->Contains(slot.id)) continue;
            (*slot.handler)(args...);
        }
    }
    template <class... A>
    void operator()(A&&... args) const {
        Raise(std::forward<A>(args)...);
    }

    bool HasSubscribers() const { return SubscriberCount() != 0; }
    std::size_t SubscriberCount() const {
        std::lock_guard lock(core_->m);
        return core_->slots.size();
    }
    void Clear() {
        std::lock_guard lock(core_->m);
        core_->slots.clear();
    }

private:
    struct Slot {
        std::uint64_t id;
        std::shared_ptr<const Handler> handler;
    };
    struct Core final : detail::EventCore {
        mutable std::mutex m;
        std::vector<Slot> slots;
        std::uint64_t nextId = 0;
        void Remove(std::uint64_t id) override {
            std::lock_guard lock(m);
            std::erase_if(slots, [id](const Slot& s) { return s.id == id; });
        }
        bool Contains(std::uint64_t id) const {
            std::lock_guard lock(m);
            return std::any_of(slots.begin(), slots.end(), [id](const Slot& s) { return s.id == id; });
        }
    };
    std::shared_ptr<Core> core_;
};

}  // namespace velmora
