#include "support/task.h"

#include <gtest/gtest.h>

#include <thread>

using namespace velmora;

namespace {
Task<int> Add(Task<int> a, int b) { co_return co_await a + b; }
Task<> Fail() {
    throw ArgumentException("bad");
    co_return;
}
Task<> Cancelled() {
    throw TaskCanceledException("stop");
    co_return;
}
}  // namespace

TEST(Task, ChainsValuesAndCarriesErrors) {
    TaskCompletionSource<int> src;
    Task<int> sum = Add(src.GetTask(), 2);
    EXPECT_FALSE(sum.IsCompleted());
    src.TrySetResult(40);
    ASSERT_TRUE(sum.IsCompletedSuccessfully());
    EXPECT_EQ(sum.Result(), 42);

    Task<> f = Fail();
    EXPECT_TRUE(f.IsFaulted());
    EXPECT_THROW(f.Result(), ArgumentException);
    EXPECT_TRUE(Cancelled().IsCanceled());
}

TEST(Task, ContinuationAwaitedOnMainThreadResumesThereThroughTheQueue) {
    main_thread::SetCurrentAsMain();
    TaskCompletionSource<int> src;
    std::int32_t resumedOn = 0;
    int value = 0;
    // Lambda coroutines keep captures in the closure: keep it alive.
    auto body = [&]() -> Task<> {
        value = co_await src.GetTask();
        resumedOn = main_thread::CurrentThreadId();
    };
    Task<> waiter = body();
    std::thread worker([&] { src.TrySetResult(7); });
    worker.join();
    EXPECT_EQ(value, 0);  // not resumed on the worker
    EXPECT_EQ(main_thread::Queue().Dispatch(), 1u);
    EXPECT_EQ(value, 7);
    EXPECT_EQ(resumedOn, main_thread::MainId());
    EXPECT_TRUE(waiter.IsCompletedSuccessfully());
}

TEST(Task, UnawaitedTaskRunsToItsEnd) {
    TaskCompletionSource<> gate;
    bool finished = false;
    auto body = [&]() -> Task<> {
        co_await gate.GetTask();
        finished = true;
    };
    { Task<> t = body(); }  // the task object is gone; the frame lives on
    gate.TrySetResult();
    EXPECT_TRUE(finished);
}
