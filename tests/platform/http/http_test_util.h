#pragma once
// Waiting helpers for the HTTP tests: bounded, so a broken client fails the
// test instead of hanging it.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <stdexcept>
#include <thread>

#include <velmora/support/main_thread.h>
#include <velmora/support/main_thread_testing.h>
#include <velmora/support/task.h>

namespace velmora::testing {

// Blocks a non-main thread until the task is done and returns its value.
template <class T>
T AwaitBlocking(const Task<T>& task, std::chrono::milliseconds limit = std::chrono::seconds(15)) {
    auto done = std::make_shared<std::promise<void>>();
    auto ready = done->get_future();
    task.OnCompleted([done] { done->set_value(); });
    if (ready.wait_for(limit) != std::future_status::ready) {
        ADD_FAILURE() << "task did not complete in time";
        throw std::runtime_error("task did not complete in time");
    }
    return task.Result();
}

// Makes the calling thread the main thread for one test and forgets it
// afterwards, so later tests in the same process see no main thread.
class ScopedMainThread {
public:
    ScopedMainThread() { main_thread::SetCurrentAsMain(); }
    ~ScopedMainThread() {
        main_thread::Queue().Dispatch();
        main_thread::ResetForTests();
    }
    ScopedMainThread(const ScopedMainThread&) = delete;
    ScopedMainThread& operator=(const ScopedMainThread&) = delete;
};

// Runs the main-thread queue until `done` holds (bounded).
template <class Pred>
bool PumpMainUntil(Pred done, std::chrono::milliseconds limit = std::chrono::seconds(15)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        main_thread::Queue().Dispatch();
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    main_thread::Queue().Dispatch();
    return true;
}

}  // namespace velmora::testing
