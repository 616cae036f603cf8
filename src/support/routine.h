#pragma once
// Routine: a resumable step sequence that the engine advances once per frame.
// A routine body awaits one of the waits below; the engine decides when the
// wait is over and resumes it. Stopping a routine destroys its frame: it is
// never resumed again. Awaiting another Routine runs it nested (its first step
// at once); the parent continues when the child ends. Awaiting a Task waits
// until the task is done and yields its value (or rethrows its error).
#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <utility>

#include <velmora/support/task.h>

namespace velmora {

enum class WaitKind {
    None,         // run again next frame
    NextFrame,    // co_await NextFrame{}
    GameSeconds,  // scaled game time
    RealSeconds,  // real time, unaffected by the time scale
    EndOfFrame,   // after every late per-frame call of this frame
    PhysicsStep,  // after the next physics step
    Until,        // predicate checked once per frame, after the per-frame calls
    Nested,       // a child routine runs first
};

class Routine;

struct NextFrame {};
struct WaitForSeconds {
    double seconds;
    explicit WaitForSeconds(double s) : seconds(s) {}
};
struct WaitForSecondsRealtime {
    double seconds;
    explicit WaitForSecondsRealtime(double s) : seconds(s) {}
};
struct WaitForEndOfFrame {};
struct WaitForPhysicsStep {};
struct WaitUntil {
    std::function<bool()> predicate;
    explicit WaitUntil(std::function<bool()> p) : predicate(std::move(p)) {}
};
struct WaitWhile {
    std::function<bool()> predicate;
    explicit WaitWhile(std::function<bool()> p) : predicate(std::move(p)) {}
};

class [[nodiscard]] Routine {
public:
    struct promise_type;
    using Handle = std::coroutine_handle<promise_type>;

    // What the routine waits for now; filled by the awaitables, read by the
    // engine's scheduler.
    struct Wait {
        WaitKind kind = WaitKind::None;
        double seconds = 0;
        std::function<bool()> predicate;
        Handle child;  // owned by the waiting parent
    };

    struct promise_type {
        Wait wait;
        std::exception_ptr error;
        bool started = false;

        Routine get_return_object() { return Routine(Handle::from_promise(*this)); }
        std::suspend_always initial_suspend() noexcept { return {}; }
        std::suspend_always final_suspend() noexcept { return {}; }
        void return_void() noexcept {}
        void unhandled_exception() { error = std::current_exception(); }
        ~promise_type() {
            if (wait.child) wait.child.destroy();
        }

        struct Suspend {
            bool await_ready() const noexcept { return false; }
            void await_suspend(std::coroutine_handle<>) const noexcept {}
            void await_resume() const noexcept {}
        };
        Suspend Set(WaitKind k, double s = 0, std::function<bool()> p = {}) {
            wait.kind = k;
            wait.seconds = s;
            wait.predicate = std::move(p);
            return {};
        }
        Suspend await_transform(NextFrame) { return Set(WaitKind::NextFrame); }
        Suspend await_transform(WaitForSeconds w) { return Set(WaitKind::GameSeconds, w.seconds); }
        Suspend await_transform(WaitForSecondsRealtime w) { return Set(WaitKind::RealSeconds, w.seconds); }
        Suspend await_transform(WaitForEndOfFrame) { return Set(WaitKind::EndOfFrame); }
        Suspend await_transform(WaitForPhysicsStep) { return Set(WaitKind::PhysicsStep); }
        Suspend await_transform(WaitUntil w) { return Set(WaitKind::Until, 0, std::move(w.predicate)); }
        Suspend await_transform(WaitWhile w) {
            return Set(WaitKind::Until, 0, [p = std::move(w.predicate)] { return !p(); });
        }
        Suspend await_transform(Routine&& child);

        template <class T>
        struct TaskWait {
            std::shared_ptr<detail::TaskState<T>> state;
            bool await_ready() const noexcept { return false; }
            void await_suspend(std::coroutine_handle<>) const noexcept {}
            T await_resume() { return state->Take(); }
        };
        template <class T>
        TaskWait<T> await_transform(const Task<T>& task) {
            auto state = task.SharedState();
            Set(WaitKind::Until, 0, [state] { return state->IsDone(); });
            return {state};
        }
    };

    Routine() = default;
    explicit Routine(Handle h) : h_(h) {}
    Routine(Routine&& o) noexcept : h_(std::exchange(o.h_, {})) {}
    Routine& operator=(Routine&& o) noexcept {
        if (this != &o) {
            if (h_) h_.destroy();
            h_ = std::exchange(o.h_, {});
        }
        return *this;
    }
    Routine(const Routine&) = delete;
    Routine& operator=(const Routine&) = delete;
    ~Routine() {
        if (h_) h_.destroy();
    }

    bool IsValid() const { return static_cast<bool>(h_); }
    // Hands the frame to the scheduler, which destroys it when done.
    Handle Release() { return std::exchange(h_, {}); }

private:
    Handle h_;
};

inline Routine::promise_type::Suspend Routine::promise_type::await_transform(Routine&& child) {
    wait.kind = WaitKind::Nested;
    wait.seconds = 0;
    wait.predicate = nullptr;
    if (wait.child) wait.child.destroy();
    wait.child = child.Release();
    return {};
}

}  // namespace velmora
