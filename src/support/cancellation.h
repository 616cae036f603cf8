#pragma once
// Cooperative cancellation shared between the requester and the work.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include <velmora/support/errors.h>

namespace velmora {

class CancellationRegistration;

class CancellationToken {
public:
    // A default token has no state: it never reports cancellation, and Register on it returns an
    // empty registration without keeping the callback.
    CancellationToken() = default;
    bool IsCancellationRequested() const;
    bool CanBeCanceled() const { return state_ != nullptr; }
    // Throws TaskCanceledException once cancellation was requested.
    void ThrowIfCancellationRequested() const;
    // Runs the callback when cancellation is requested (at once when it already
    // was), on the thread that requests it. The callback stays registered only
    // while the returned registration lives (or until Dispose).
    [[nodiscard]] CancellationRegistration Register(std::function<void()> callback) const;
    // Callbacks registered and not yet run or released.
    std::size_t RegisteredCallbacks() const;
    static CancellationToken None() { return {}; }

private:
    friend class CancellationTokenSource;
    friend class CancellationRegistration;
    struct State {
        std::mutex m;
        bool canceled = false;
        // Starts at 1 so that 0 can mean "no registration". Ids are not reused: after 1, 2, 3 are
        // given out and 2 is disposed, the next is still 4, so an old id cannot match a newer
        // callback.
        std::uint64_t nextId = 1;
        std::vector<std::pair<std::uint64_t, std::function<void()>>> callbacks;
    };
    explicit CancellationToken(std::shared_ptr<State> s) : state_(std::move(s)) {}
    std::shared_ptr<State> state_;
};

// One callback registered with a token; releases it when dropped.
class CancellationRegistration {
public:
    CancellationRegistration() = default;
    ~CancellationRegistration() { Dispose(); }
    CancellationRegistration(CancellationRegistration&& o) noexcept
        : state_(std::move(o.state_)), id_(std::exchange(o.id_, 0)) {}
    CancellationRegistration& operator=(CancellationRegistration&& o) noexcept {
        if (this != &o) {
            // The callback held so far must go first; once its id is overwritten, nothing could
            // remove it.
            Dispose();
            state_ = std::move(o.state_);
            id_ = std::exchange(o.id_, 0);
        }
        return *this;
    }
    CancellationRegistration(const CancellationRegistration&) = delete;
    CancellationRegistration& operator=(const CancellationRegistration&) = delete;

    // Removes the callback unless it already ran (or is running).
    void Dispose();

private:
    friend class CancellationToken;
    CancellationRegistration(std::weak_ptr<CancellationToken::State> s, std::uint64_t id)
        : state_(std::move(s)), id_(id) {}
    // Weak, so a registration that outlives the source and the tokens does not keep the state and
    // its callbacks alive.
    std::weak_ptr<CancellationToken::State> state_;
    std::uint64_t id_ = 0;
};

class CancellationTokenSource {
public:
    CancellationTokenSource() : state_(std::make_shared<CancellationToken::State>()) {}
    CancellationToken Token() const { return CancellationToken(state_); }
    bool IsCancellationRequested() const { return Token().IsCancellationRequested(); }
    void Cancel();

private:
    std::shared_ptr<CancellationToken::State> state_;
};

inline bool CancellationToken::IsCancellationRequested() const {
    if (!state_) return false;
    std::lock_guard lock(state_->m);
    return state_->canceled;
}

inline void CancellationToken::ThrowIfCancellationRequested() const {
    if (IsCancellationRequested()) throw TaskCanceledException("A task was canceled.");
}

inline CancellationRegistration CancellationToken::Register(std::function<void()> callback) const {
    if (!state_ || !callback) return {};
    {
        // Testing the flag and storing the callback under one lock means a concurrent Cancel
        // either finds the entry in the list or has already set the flag seen here, so no callback
        // is lost between the two.
        std::lock_guard lock(state_->m);
        if (!state_->canceled) {
            const std::uint64_t id = state_->nextId++;
            state_->callbacks.emplace_back(id, std::move(callback));
            return CancellationRegistration(state_, id);
        }
    }
    // Reached only when already canceled, so the callback has not been moved from. The lock is
    // gone by now, because std::mutex is not recursive and the callback may query this same token.
    callback();
    return {};
}

inline std::size_t CancellationToken::RegisteredCallbacks() const {
    if (!state_) return 0;
    std::lock_guard lock(state_->m);
    return state_->callbacks.size();
}

inline void CancellationRegistration::Dispose() {
    auto state = state_.lock();
    state_.reset();
    if (!state || id_ == 0) return;
    std::function<void()> removed;  // destroyed after the lock is released
    {
        std::lock_guard lock(state->m);
        auto& callbacks = state->callbacks;
        for (auto it = callbacks.begin(); it != callbacks.end(); ++it) {
            // Once Cancel has taken the list, no id matches and nothing is removed; Dispose does
            // not wait for callbacks.
            if (it->first != id_) continue;
            removed = std::move(it->second);
            callbacks.erase(it);
            break;
        }
    }
    id_ = 0;
}

inline void CancellationTokenSource::Cancel() {
    std::vector<std::pair<std::uint64_t, std::function<void()>>> callbacks;
    {
        std::lock_guard lock(state_->m);
        if (state_->canceled) return;
        state_->canceled = true;
        // Emptying the shared list in the same locked step that sets the flag hands each callback
        // to exactly one Cancel call.
        callbacks.swap(state_->callbacks);
    }
    // Runs in registration order, unlocked, so a callback may use the token or dispose
    // registrations.
    for (auto& c : callbacks) c.second();
}

}  // namespace velmora
