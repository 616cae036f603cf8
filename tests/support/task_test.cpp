/*
 * Tests Task coroutines and TaskCompletionSource: how a result, an exception or a cancellation
 * reaches the awaiting task, and on which thread the awaiting code resumes. Most tests take a task
 * from a source, start a coroutine or a wait on it, and then complete the source by hand, so the
 * moment of completion is under the test's control.
 */
#include <velmora/support/task.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace velmora;

namespace {
Task<int> Add(Task<int> a, int b) { co_return co_await a + b; }
Task<> Fail() {
    // The co_return after the throw is never reached, but it makes the function a coroutine.
    // Without it the exception would leave the call itself instead of being stored in the task.
    throw ArgumentException("bad");
    co_return;
}
Task<> Cancelled() {
    // This exception type ends the task as canceled, not faulted.
    throw TaskCanceledException("stop");
    co_return;
}
}  // namespace

TEST(Task, ChainsValuesAndCarriesErrors) {
    TaskCompletionSource<int> src;
    Task<int> sum = Add(src.GetTask(), 2);
    EXPECT_FALSE(sum.IsCompleted());
    // Completing the source resumes Add before this call returns, so sum can be checked at once:
    // 40 + 2 = 42.
    src.TrySetResult(40);
    ASSERT_TRUE(sum.IsCompletedSuccessfully());
    EXPECT_EQ(sum.Result(), 42);

    Task<> f = Fail();
    EXPECT_TRUE(f.IsFaulted());
    EXPECT_THROW(f.Result(), ArgumentException);
    EXPECT_TRUE(Cancelled().IsCanceled());
}

TEST(Task, ContinuationAwaitedOnMainThreadResumesThereThroughTheQueue) {
    // Must come before body() runs, so that its await takes place on the main thread.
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
    // Joining first proves that the worker has finished completing the source, and makes reading
    // value here free of a data race.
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

// One state of a task with the status and the timed-wait answer expected for it.
struct TaskShapeCase {
    const char* name;
    int shape;  // 0 empty, 1 running, 2 succeeded, 3 faulted, 4 canceled
    TaskStatus status;
    bool waitsOut;  // Wait with a time-out answers true
};

class TaskShapes : public ::testing::TestWithParam<TaskShapeCase> {};

// An empty task is Invalid (not Faulted) and cannot be waited on; a Wait with
// a time-out answers whether the task is done by then.
TEST_P(TaskShapes, StatusAndTimedWait) {
    const auto& c = GetParam();
    TaskCompletionSource<int> src;
    Task<int> task;
    // Shape 0 keeps the default-constructed task, which belongs to no source. Shape 1 takes the
    // source's task and leaves it incomplete.
    if (c.shape != 0) task = src.GetTask();
    if (c.shape == 2) src.TrySetResult(1);
    if (c.shape == 3) src.TrySetException(std::make_exception_ptr(ArgumentException("bad")));
    if (c.shape == 4) src.TrySetCanceled();
    EXPECT_EQ(task.Status(), c.status);
    EXPECT_EQ(task.IsFaulted(), c.status == TaskStatus::Faulted);
    if (c.status == TaskStatus::Invalid) {
        EXPECT_THROW(task.Wait(std::chrono::milliseconds(1)), InvalidOperationException);
        EXPECT_THROW(task.Wait(), InvalidOperationException);
        return;
    }
    EXPECT_EQ(task.Wait(std::chrono::milliseconds(5)), c.waitsOut);
    // Only finished tasks get the wait without a time-out, as it would never return for the
    // running one. It must also not throw for the faulted and canceled ones.
    if (c.waitsOut) task.Wait();
}

INSTANTIATE_TEST_SUITE_P(Cases, TaskShapes,
                         ::testing::Values(TaskShapeCase{"Empty", 0, TaskStatus::Invalid, false},
                                           TaskShapeCase{"Running", 1, TaskStatus::Running, false},
                                           TaskShapeCase{"Succeeded", 2, TaskStatus::Succeeded, true},
                                           TaskShapeCase{"Faulted", 3, TaskStatus::Faulted, true},
                                           TaskShapeCase{"Canceled", 4, TaskStatus::Canceled, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Task, TimedWaitReturnsWhenAnotherThreadCompletes) {
    TaskCompletionSource<int> src;
    Task<int> task = src.GetTask();
    std::thread worker([&] { src.TrySetResult(5); });
    // The minute is only an upper limit. The worker may finish before or during the wait, and the
    // answer is true either way.
    EXPECT_TRUE(task.Wait(std::chrono::minutes(1)));  // returns as soon as it is done
    worker.join();
    EXPECT_EQ(task.Result(), 5);
}
