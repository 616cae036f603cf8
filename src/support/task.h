#pragma once
// Task<T>: an asynchronous operation. A coroutine returning Task<T> starts at
// once and runs until its first suspension; its frame frees itself when it
// ends, so a task nobody awaits still runs to its end. Awaiting yields the
// value or rethrows the error. A continuation registered on the main thread
// runs on the main thread: inline when the task completes there, otherwise
// through the main-thread queue. Registered elsewhere, it runs on the thread
// that completes the task. TaskCompletionSource<T> completes a task from
// callback-style code (any thread).
//
// An empty Task (default-constructed) is Invalid: it never completes, and
// waiting on it is an InvalidOperationException.
#include <chrono>
#include <condition_variable>
#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include <velmora/support/errors.h>
#include <velmora/support/main_thread.h>

namespace velmora {

enum class TaskStatus { Running, Succeeded, Faulted, Canceled, Invalid };

namespace detail {

class TaskStateBase {
public:
    TaskStatus Status() const {
        std::lock_guard lock(m_);
        return status_;
    }
    bool IsDone() const { return Status() != TaskStatus::Running; }
    std::exception_ptr Error() const {
        std::lock_guard lock(m_);
        return error_;
    }

    // Registers a continuation; false when the task is already done (the
    // caller then continues by itself and the continuation is not kept).
    bool AddContinuation(std::function<void()> fn) {
        const bool onMain = main_thread::IsMainThread();
        std::lock_guard lock(m_);
        if (status_ != TaskStatus::Running) return false;
        continuations_.push_back({std::move(fn), onMain});
        return true;
    }
    // Like AddContinuation, but runs the continuation (by the same rules) when
    // the task is already done.
    void OnCompleted(std::function<void()> fn) {
        if (!AddContinuation(fn)) fn();
    }

    void Wait() const {
        std::unique_lock lock(m_);
        cv_.wait(lock, [&] { return status_ != TaskStatus::Running; });
    }
    // False when the task is still running after the time-out.
    template <class Rep, class Period>
    bool Wait(std::chrono::duration<Rep, Period> timeout) const {
        std::unique_lock lock(m_);
        return cv_.wait_for(lock, timeout, [&] { return status_ != TaskStatus::Running; });
    }

    bool TrySetException(std::exception_ptr e) {
        TaskStatus st = TaskStatus::Faulted;
        try {
            std::rethrow_exception(e);
        } catch (const OperationCanceledException&) {
            st = TaskStatus::Canceled;
        } catch (...) {
        }
        return Finish(st, [&] { error_ = std::move(e); });
    }
    bool TrySetCanceled() {
        return Finish(TaskStatus::Canceled,
                      [&] { error_ = std::make_exception_ptr(TaskCanceledException("A task was canceled.")); });
    }

protected:
    template <class Store>
    bool Finish(TaskStatus st, Store&& store) {
        std::vector<Continuation> conts;
        {
            std::lock_guard lock(m_);
            if (status_ != TaskStatus::Running) return false;
            store();
            status_ = st;
            conts.swap(continuations_);
        }
        cv_.notify_all();
        const bool onMain = main_thread::IsMainThread();
        for (auto& c : conts) {
            if (c.onMain && !onMain)
                main_thread::Queue().Post(std::move(c.fn));
            else
                c.fn();
        }
        return true;
    }
    void RethrowIfFailed() const {
        if (error_) std::rethrow_exception(error_);
    }

    struct Continuation {
        std::function<void()> fn;
        bool onMain;
    };
    mutable std::mutex m_;
    mutable std::condition_variable cv_;
    TaskStatus status_ = TaskStatus::Running;
    std::exception_ptr error_;
    std::vector<Continuation> continuations_;
};

template <class T>
class TaskState : public TaskStateBase {
public:
    template <class U>
    bool TrySetResult(U&& v) {
        return Finish(TaskStatus::Succeeded, [&] { value_.emplace(std::forward<U>(v)); });
    }
    // Moves the value out (a task is awaited once) or rethrows the error.
    T Take() {
        std::lock_guard lock(m_);
        RethrowIfFailed();
        return std::move(*value_);
    }
    const T& Peek() const {
        std::lock_guard lock(m_);
        RethrowIfFailed();
        return *value_;
    }

private:
    std::optional<T> value_;
};

template <>
class TaskState<void> : public TaskStateBase {
public:
    bool TrySetResult() {
        return Finish(TaskStatus::Succeeded, [] {});
    }
    void Take() {
        std::lock_guard lock(m_);
        RethrowIfFailed();
    }
    void Peek() const { Take_(); }

private:
    void Take_() const {
        std::lock_guard lock(m_);
        RethrowIfFailed();
    }
};

// Final step of a task coroutine: free the frame, then publish the outcome,
// so continuations never run while the finished body still holds its locals.
template <class State>
struct FinalAwaiter {
    bool await_ready() const noexcept { return false; }
    template <class P>
    void await_suspend(std::coroutine_handle<P> h) noexcept {
        auto state = std::move(h.promise().state);
        auto outcome = std::move(h.promise().outcome);
        h.destroy();
        outcome(*state);
    }
    void await_resume() const noexcept {}
};

template <class T>
struct TaskAwaiter {
    std::shared_ptr<TaskState<T>> state;
    bool await_ready() const { return state->IsDone(); }
    bool await_suspend(std::coroutine_handle<> h) {
        return state->AddContinuation([h] { h.resume(); });
    }
    T await_resume() { return state->Take(); }
};

}  // namespace detail

template <class T = void>
class Task;

template <class T>
class TaskCompletionSource;

template <class T>
class [[nodiscard]] Task {
public:
    using value_type = T;
    using State = detail::TaskState<T>;

    struct promise_type;

    Task() = default;
    explicit Task(std::shared_ptr<State> s) : state_(std::move(s)) {}

    bool IsValid() const { return state_ != nullptr; }
    TaskStatus Status() const { return state_ ? state_->Status() : TaskStatus::Invalid; }
    bool IsCompleted() const { return state_ && state_->IsDone(); }
    bool IsCompletedSuccessfully() const { return Status() == TaskStatus::Succeeded; }
    bool IsFaulted() const { return Status() == TaskStatus::Faulted; }
    bool IsCanceled() const { return Status() == TaskStatus::Canceled; }
    std::exception_ptr Exception() const { return state_ ? state_->Error() : nullptr; }

    // The value of a finished task (rethrows its error). Not for running tasks.
    decltype(auto) Result() const { return state_->Peek(); }
    // Moves the value out of a finished task.
    T TakeResult() { return state_->Take(); }
    // Blocks the calling thread until the task is done. Never on the main
    // thread for work that needs the main thread to finish.
    void Wait() const { ValidState().Wait(); }
    // Blocks at most `timeout`; true when the task is done by then.
    template <class Rep, class Period>
    bool Wait(std::chrono::duration<Rep, Period> timeout) const {
        return ValidState().Wait(timeout);
    }

    // Calls fn once the task is done (thread rules above).
    void OnCompleted(std::function<void()> fn) const { state_->OnCompleted(std::move(fn)); }

    detail::TaskAwaiter<T> operator co_await() const { return {state_}; }
    const std::shared_ptr<State>& SharedState() const { return state_; }

    static Task FromException(std::exception_ptr e) {
        auto s = std::make_shared<State>();
        s->TrySetException(std::move(e));
        return Task(std::move(s));
    }
    static Task Canceled() {
        auto s = std::make_shared<State>();
        s->TrySetCanceled();
        return Task(std::move(s));
    }

private:
    const State& ValidState() const {
        if (!state_) throw InvalidOperationException("The task is empty: there is nothing to wait for.");
        return *state_;
    }
    std::shared_ptr<State> state_;
};

namespace detail {
template <class T>
struct PromiseBase {
    std::shared_ptr<TaskState<T>> state = std::make_shared<TaskState<T>>();
    std::function<void(TaskState<T>&)> outcome;
    std::suspend_never initial_suspend() noexcept { return {}; }
    FinalAwaiter<TaskState<T>> final_suspend() noexcept { return {}; }
    void unhandled_exception() {
        outcome = [e = std::current_exception()](TaskState<T>& s) { s.TrySetException(e); };
    }
};
}  // namespace detail

template <class T>
struct Task<T>::promise_type : detail::PromiseBase<T> {
    Task get_return_object() { return Task(this->state); }
    template <class U>
    void return_value(U&& v) {
        this->outcome = [v = T(std::forward<U>(v))](detail::TaskState<T>& s) mutable { s.TrySetResult(std::move(v)); };
    }
};

template <>
struct Task<void>::promise_type : detail::PromiseBase<void> {
    Task get_return_object() { return Task(this->state); }
    void return_void() {
        outcome = [](detail::TaskState<void>& s) { s.TrySetResult(); };
    }
};

template <class T>
Task<std::decay_t<T>> FromResult(T&& v) {
    auto s = std::make_shared<detail::TaskState<std::decay_t<T>>>();
    s->TrySetResult(std::forward<T>(v));
    return Task<std::decay_t<T>>(std::move(s));
}
inline Task<void> CompletedTask() {
    auto s = std::make_shared<detail::TaskState<void>>();
    s->TrySetResult();
    return Task<void>(std::move(s));
}

// Completes a Task<T> from callback-style code. The first completion wins.
template <class T = void>
class TaskCompletionSource {
public:
    TaskCompletionSource() : state_(std::make_shared<detail::TaskState<T>>()) {}
    Task<T> GetTask() const { return Task<T>(state_); }
    template <class U = T>
    bool TrySetResult(U&& v) requires(!std::is_void_v<T>) {
        return state_->TrySetResult(std::forward<U>(v));
    }
    bool TrySetResult() requires std::is_void_v<T> { return state_->TrySetResult(); }
    bool TrySetException(std::exception_ptr e) { return state_->TrySetException(std::move(e)); }
    bool TrySetCanceled() { return state_->TrySetCanceled(); }
    bool IsDone() const { return state_->IsDone(); }

private:
    std::shared_ptr<detail::TaskState<T>> state_;
};

}  // namespace velmora
