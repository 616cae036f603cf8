#pragma once
// Multicast notification. Handlers run in subscription order on the raising
// thread. Subscribing or unsubscribing from inside a handler is safe: a handler
// added during a raise is first called by the next raise, a handler removed
// during a raise is not called again. Not thread-safe: raise and subscribe from
// one thread (the main thread for game-facing events).
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace velmora {

namespace detail {
struct EventCore {
    virtual ~EventCore() = default;
    virtual void Remove(std::uint64_t id) = 0;
};
}  // namespace detail

// Token of one subscription. Copyable; Unsubscribe() is idempotent and safe
// after the event is gone. Dropping the token keeps the subscription.
class Subscription {
public:
    Subscription() = default;
    Subscription(std::weak_ptr<detail::EventCore> core, std::uint64_t id) : core_(std::move(core)), id_(id) {}
    void Unsubscribe() {
        if (auto c = core_.lock()) c->Remove(id_);
        core_.reset();
    }
    bool IsActive() const { return !core_.expired() && id_ != 0; }
    explicit operator bool() const { return IsActive(); }

private:
    std::weak_ptr<detail::EventCore> core_;
    std::uint64_t id_ = 0;
};

// Unsubscribes when it goes out of scope.
class ScopedSubscription {
public:
    ScopedSubscription() = default;
    ScopedSubscription(Subscription s) : sub_(std::move(s)) {}  // NOLINT: implicit on purpose
    ScopedSubscription(ScopedSubscription&& o) noexcept : sub_(std::exchange(o.sub_, {})) {}
    ScopedSubscription& operator=(ScopedSubscription&& o) noexcept {
        if (this != &o) {
            sub_.Unsubscribe();
            sub_ = std::exchange(o.sub_, {});
        }
        return *this;
    }
    ScopedSubscription(const ScopedSubscription&) = delete;
    ScopedSubscription& operator=(const ScopedSubscription&) = delete;
    ~ScopedSubscription() { sub_.Unsubscribe(); }
    void Reset() { sub_.Unsubscribe(); }
    // False once unsubscribed or once the event is gone.
    bool IsActive() const { return sub_.IsActive(); }

private:
    Subscription sub_;
};

template <class... Args>
class Event {
public:
    using Handler = std::function<void(Args...)>;

    Event() : core_(std::make_shared<Core>()) {}
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;
    Event(Event&&) noexcept = default;
    Event& operator=(Event&&) noexcept = default;

    Subscription Subscribe(Handler h) {
        const std::uint64_t id = ++core_->nextId;
        core_->slots.push_back(Slot{id, std::make_shared<const Handler>(std::move(h))});
        return Subscription(core_, id);
    }
    Subscription operator+=(Handler h) { return Subscribe(std::move(h)); }
    void Unsubscribe(Subscription& s) { s.Unsubscribe(); }

    // Calls every handler subscribed before the raise began. A handler that
    // throws ends the raise; the exception reaches the raiser.
    template <class... A>
    void Raise(A&&... args) const {
        Core& c = *core_;
        auto keep = core_;  // the owner may be destroyed by a handler
        const std::size_t count = c.slots.size();
        ++c.depth;
        struct Leave {
            Core& c;
            ~Leave() {
                if (--c.depth == 0 && c.dirty) c.Compact();
            }
        } leave{c};
        for (std::size_t i = 0; i < count && i < c.slots.size(); ++i) {
            if (c.slots[i].id == 0) continue;
            auto h = c.slots[i].handler;  // the slot vector may grow inside the call
            (*h)(args...);
        }
    }
    template <class... A>
    void operator()(A&&... args) const {
        Raise(std::forward<A>(args)...);
    }

    bool HasSubscribers() const {
        for (const auto& s : core_->slots)
            if (s.id != 0) return true;
        return false;
    }
    std::size_t SubscriberCount() const {
        std::size_t n = 0;
        for (const auto& s : core_->slots) n += s.id != 0;
        return n;
    }
    void Clear() {
        for (auto& s : core_->slots) s.id = 0;
        core_->dirty = true;
        if (core_->depth == 0) core_->Compact();
    }

private:
    struct Slot {
        std::uint64_t id;
        std::shared_ptr<const Handler> handler;
    };
    struct Core final : detail::EventCore {
        std::vector<Slot> slots;
        std::uint64_t nextId = 0;
        int depth = 0;
        bool dirty = false;
        void Remove(std::uint64_t id) override {
            for (auto& s : slots) {
                if (s.id == id) {
                    s.id = 0;
                    dirty = true;
                    break;
                }
            }
            if (depth == 0) Compact();
        }
        void Compact() {
            std::erase_if(slots, [](const Slot& s) { return s.id == 0; });
            dirty = false;
        }
    };
    std::shared_ptr<Core> core_;
};

}  // namespace velmora
