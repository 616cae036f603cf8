#include <velmora/foundation/thread_utility.h>

#include <atomic>
#include <pthread.h>

#include <velmora/logging/log.h>
#include <velmora/support/errors.h>
#include <velmora/support/main_thread_testing.h>

namespace velmora::foundation {

using logging::Log;

namespace {

std::atomic<bool> g_wasDispatched{false};

// In a 16-byte name whose last character takes two bytes, the cut at 15 falls inside that
// character, so n drops to 14 and the character is left out whole.
void NameCurrentThread(const std::string& name) {
    // The system keeps at most 15 bytes; do not cut a UTF-8 sequence.
    std::size_t n = std::min<std::size_t>(name.size(), 15);
    while (n > 0 && n < name.size() && (static_cast<unsigned char>(name[n]) & 0xC0) == 0x80) --n;
    pthread_setname_np(pthread_self(), name.substr(0, n).c_str());
}

// An exception_ptr cannot be inspected directly, so the stored exception is rethrown and sorted by
// the catch clauses.
bool IsAbort(const std::exception_ptr& e) {
    if (!e) return false;
    try {
        std::rethrow_exception(e);
    } catch (const ThreadAbortException&) {
        return true;
    } catch (...) {
        return false;
    }
}

// Runs `body`, logs what happened and returns the result text.
template <class Body>
std::string RunGuarded(const std::string& name, bool async, Body&& body) {
    try {
        body();
        return "Success";
    } catch (const ThreadAbortException&) {
        Log::Error("Thread aborted while executing " + name);
        return "Aborted";
    } catch (const Exception& e) {
        // For a task, cancellation is a plain result and is not logged as an error; in a
        // synchronous run it goes on to the checks below.
        if (async && dynamic_cast<const TaskCanceledException*>(&e)) return "Async task cancelled.";
        if (IsAbort(e.InnerException())) {
            Log::Error("Thread aborted with nested exception while executing " + name);
            return "Aborted with nested exception";
        }
        Log::Error("Exception while executing thread:\n" + DescribeException(std::current_exception()));
        return "Unexpected error";
    } catch (...) {
        Log::Error("Exception while executing thread:\n" + DescribeException(std::current_exception()));
        return "Unexpected error";
    }
}

}  // namespace

void ThreadUtility::SetMainThreadId() { main_thread::SetCurrentAsMain(); }
void ThreadUtility::ResetForTests() {
    main_thread::ResetForTests();
    main_thread::Queue().DiscardForTests();
    g_wasDispatched.store(false, std::memory_order_release);
}
std::int32_t ThreadUtility::MainThreadId() { return main_thread::MainId(); }
bool ThreadUtility::IsMainThread() { return main_thread::IsMainThread(); }
bool ThreadUtility::WasDispatched() { return g_wasDispatched.load(std::memory_order_acquire); }

void ThreadUtility::ExecuteOnMainThread(Callback callback) {
    if (!callback) return;
    const bool onMain = IsMainThread();
    // The warning does not hold the callback back. A direct call also runs ahead of callbacks that
    // are still queued.
    if (!WasDispatched() && onMain) Log::Warning(kDispatcherNeverCalledWarning);
    if (onMain)
        callback();
    else
        main_thread::Queue().Post(std::move(callback));
}

MainThreadQueue::Ticket ThreadUtility::AddAwaitingCallback(Callback callback) {
    return main_thread::Queue().PostWithTicket(std::move(callback));
}

bool ThreadUtility::RemoveAwaitingCallback(const MainThreadQueue::Ticket& ticket) {
    return main_thread::Queue().Withdraw(ticket);
}

void ThreadUtility::InvokeAwaitingCallbacks() {
    // Set before dispatching, so a callback that calls ExecuteOnMainThread during the first
    // dispatch gets no warning, and the flag stays set if a callback throws.
    g_wasDispatched.store(true, std::memory_order_release);
    main_thread::Queue().Dispatch();
}

namespace {
// Starts the named worker: logs the start, runs `run`, which reports the
// result through `finish` (at once, or later from another thread).
template <class Target, class Run>
WorkerThread StartWorker(std::string name, Target target, ThreadUtility::Callback callback, Run run) {
    return WorkerThread(std::thread(
        [name = std::move(name), target = std::move(target), callback = std::move(callback), run]() mutable {
            NameCurrentThread(name);
            if (!target) {
                Log::Error("Target method passed to the thread is null");
                return;
            }
            Log::InfoFormat("[Thread / {0}] Started", name);
            run(name, target, std::move(callback));
        }));
}

void Finish(const std::string& name, const std::string& result, const ThreadUtility::Callback& callback) {
    Log::InfoFormat("[Thread / {0}] Result: {1}", name, result);
    if (callback) callback();
}
}  // namespace

WorkerThread ThreadUtility::RunMethodInThread(std::string methodName, Callback target, Callback callback) {
    return StartWorker(
        std::move(methodName), std::move(target), std::move(callback),
        [](const std::string& name, const Callback& t, Callback cb) { Finish(name, RunGuarded(name, false, t), cb); });
}

// The worker only starts the task. The result line and the callback follow
// on whichever thread finishes it (the worker itself when it finishes at
// once), so no thread waits for a pending task.
WorkerThread ThreadUtility::RunMethodInThreadAsync(std::string methodName, std::function<Task<>()> target,
                                                   Callback callback) {
    return StartWorker(std::move(methodName), std::move(target), std::move(callback),
                       [](const std::string& name, const std::function<Task<>()>& t, Callback cb) {
                           Task<> task;
                           const std::string started = RunGuarded(name, true, [&] { task = t(); });
                           // A start that failed, or a call that gave no valid task, has nothing
                           // to wait for and finishes here; the latter reports Success.
                           if (started != "Success" || !task.IsValid()) {
                               Finish(name, started, cb);
                               return;
                           }
                           // The continuation may outlive this worker, so it holds its own copy of
                           // the name and the shared task state. Peek runs inside RunGuarded so
                           // that an exception it throws becomes the result text.
                           task.OnCompleted([name, state = task.SharedState(), cb = std::move(cb)] {
                               Finish(name, RunGuarded(name, true, [&] { state->Peek(); }), cb);
                           });
                       });
}

}  // namespace velmora::foundation
