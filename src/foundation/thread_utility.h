#pragma once
// The engine's main thread and its callback queue, and named worker threads
// with a start and a result log line.
//
// Any thread may post; only the main thread dispatches (the engine host
// service once per frame, or the program's own loop).
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

#include <velmora/support/main_thread.h>
#include <velmora/support/task.h>

namespace velmora::foundation {

// A started worker thread. Join() waits for it; dropping the handle lets the
// thread run on by itself.
class WorkerThread {
public:
    WorkerThread() = default;
    explicit WorkerThread(std::thread t) : thread_(std::move(t)) {}
    WorkerThread(WorkerThread&&) noexcept = default;
    WorkerThread& operator=(WorkerThread&& o) noexcept {
        if (this != &o) {
            if (thread_.joinable()) thread_.detach();
            thread_ = std::move(o.thread_);
        }
        return *this;
    }
    ~WorkerThread() {
        if (thread_.joinable()) thread_.detach();
    }
    bool Joinable() const { return thread_.joinable(); }
    void Join() {
        if (thread_.joinable()) thread_.join();
    }
    std::thread::id Id() const { return thread_.get_id(); }
    std::thread& Thread() { return thread_; }

private:
    std::thread thread_;
};

class ThreadUtility {
public:
    using Callback = std::function<void()>;

    // Records the calling thread as the main thread (run-on-load hook).
    static void SetMainThreadId();
    // 0 until SetMainThreadId has run.
    static std::int32_t MainThreadId();
    static bool IsMainThread();
    static bool WasDispatched();

    // On the main thread: runs the callback now. Elsewhere (or before
    // SetMainThreadId): queues it for the next dispatch.
    static void ExecuteOnMainThread(Callback callback);

    // The queue itself: add returns a ticket that removes that posting.
    static MainThreadQueue::Ticket AddAwaitingCallback(Callback callback);
    static bool RemoveAwaitingCallback(const MainThreadQueue::Ticket& ticket);

    // Main thread: runs everything queued so far, in posting order. An
    // exception from a callback ends the dispatch and propagates; the rest
    // of that batch does not run.
    static void InvokeAwaitingCallbacks();

    // Runs `target` on a new thread named `methodName` (cut to 15 bytes for
    // the system), then `callback` on that thread. Errors of the target are
    // logged and never leave the thread.
    static WorkerThread RunMethodInThread(std::string methodName, Callback target, Callback callback = {});
    // As above, but the target returns a task: the worker starts it and
    // ends; the result line and `callback` follow on whichever thread
    // finishes the task (the worker when it finishes at once). No thread is
    // held while the task is pending.
    static WorkerThread RunMethodInThreadAsync(std::string methodName, std::function<Task<>()> target,
                                               Callback callback = {});

    // Forgets the main thread, the first dispatch and what is queued, as in
    // a fresh process (tests only).
    static void ResetForTests();

    static constexpr const char* kDispatcherNeverCalledWarning =
        "The main thread dispatcher method was never called. Make sure that the method "
        "ThreadUtility.InvokeAwaitingCallbacks is invoked from your main loop, or create the engine host service "
        "(IEngineHostService), which empties the queue every frame.";
};

}  // namespace velmora::foundation
