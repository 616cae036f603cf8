#pragma once
// Cooperative cancellation shared between the requester and the work.
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "support/errors.h"

namespace velmora {

class CancellationToken {
public:
    CancellationToken() = default;
    bool IsCancellationRequested() const;
    bool CanBeCanceled() const { return state_ != nullptr; }
    // Throws TaskCanceledException once cancellation was requested.
    void ThrowIfCancellationRequested() const;
    // Runs the callback when cancellation is requested (at once when it already
    // was), on the thread that requests it.
    void Register(std::function<void()> callback) const;
    static CancellationToken None() { return {}; }

private:
    friend class CancellationTokenSource;
    struct State {
        std::mutex m;
        bool canceled = false;
        std::vector<std::function<void()>> callbacks;
    };
    explicit CancellationToken(std::shared_ptr<State> s) : state_(std::move(s)) {}
    std::shared_ptr<State> state_;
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

inline void CancellationToken::Register(std::function<void()> callback) const {
    if (!state_ || !callback) return;
    {
        std::lock_guard lock(state_->m);
        if (!state_->canceled) {
            state_->callbacks.push_back(std::move(callback));
            return;
        }
    }
    callback();
}

inline void CancellationTokenSource::Cancel() {
    std::vector<std::function<void()>> callbacks;
    {
        std::lock_guard lock(state_->m);
        if (state_->canceled) return;
        state_->canceled = true;
        callbacks.swap(state_->callbacks);
    }
    for (auto& c : callbacks) c();
}

}  // namespace velmora
