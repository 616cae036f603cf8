/*
 * Exercises the static ThreadUtility: a queue of callbacks meant for the main thread, and the
 * worker threads it starts for plain and asynchronous work. Queue tests play the main thread
 * themselves: SetMainThreadId gives the role to the test's own thread, and each
 * InvokeAwaitingCallbacks call stands for one dispatch. Worker tests start a thread, join it, then
 * check the callback's effects and the Started, Result and error lines. Those lines reach the
 * tests through a logger config that sends them to a recording output with static storage. Because
 * the utility and the lines are process-wide, the fixture resets them around the tests.
 */
#include <velmora/foundation/thread_utility.h>

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <functional>
#include <future>
#include <mutex>
#include <pthread.h>

#include <velmora/logging/log.h>
#include <velmora/support/errors.h>

namespace velmora::foundation {
namespace {

using logging::Severity;

// Records every line the logger writes (replaces the engine console output).
class RecordingOutput : public logging::ILoggerOutput {
public:
    static constexpr const char* kTypeName = "Tests.RecordingOutput";
    // Guards `lines`, which workers append to from their own threads while a test may be reading.
    static inline std::mutex m;
    static inline std::vector<std::pair<Severity, std::string>> lines;
    void Log(std::string_view msg, std::uint32_t p, Severity s, const logging::LogContext*) override { Log(msg, p, s); }
    void Log(std::string_view msg, std::uint32_t, Severity s) override {
        std::lock_guard lock(m);
        // The text is copied because a string_view does not own its characters, and the tests read
        // the line long after this call.
        lines.emplace_back(s, std::string(msg));
    }
};

class RecordingConfig : public logging::ILoggerOutputConfig {
public:
    const std::vector<logging::CategoryConfig>* Categories() const override { return nullptr; }
    // The tests check info, warning and error lines alike, so the filter must let every severity
    // through.
    Severity TypeFilter() const override { return logging::kAnySeverity; }
    logging::OutputProviderType GetOutputProviderType() const override {
        // The output is named by type and not handed over as an object, which is why the recorded
        // lines are static members: a test has no instance to ask.
        return logging::OutputProviderType::Of<RecordingOutput>();
    }
    bool DisableBuiltInOutput() const override { return true; }
};

class ThreadUtilityTest : public ::testing::Test {
protected:
    // Each test starts as in a fresh process: no main thread, nothing queued,
    // no lines, one recording output.
    void SetUp() override {
        ThreadUtility::ResetForTests();
        {
            std::lock_guard lock(RecordingOutput::m);
            // Static lines outlive a test; left in place they would upset exact counts such as the
            // two warnings expected further down.
            RecordingOutput::lines.clear();
        }
        logging::Log::AddConfig(config_);
    }
    void TearDown() override {
        // The config is identified by its address, which is still valid here: config_ is destroyed
        // with the fixture, after TearDown.
        logging::Log::RemoveConfig(config_.get());
        ThreadUtility::ResetForTests();
    }
    std::shared_ptr<RecordingConfig> config_ = std::make_shared<RecordingConfig>();
    // Returns a copy made under the lock, so a caller can walk it while other threads go on
    // logging.
    static std::vector<std::pair<Severity, std::string>> Lines() {
        std::lock_guard lock(RecordingOutput::m);
        return RecordingOutput::lines;
    }
    // Keeps the order of logging, so back() on the result is the latest line of that severity.
    static std::vector<std::string> Texts(Severity s) {
        std::vector<std::string> out;
        for (const auto& [sev, text] : Lines())
            if (sev == s) out.push_back(text);
        return out;
    }
};

TEST_F(ThreadUtilityTest, WorkerPostRunsOnMainAtNextDispatchAfterEarlierPosts) {
    ThreadUtility::SetMainThreadId();
    // A dispatch with nothing queued, so that the posts below belong to a later one.
    ThreadUtility::InvokeAwaitingCallbacks();
    std::vector<std::string> order;
    ThreadUtility::AddAwaitingCallback([&] { order.push_back("earlier"); });
    bool ranOnMain = false;
    // Joining at once means the post is complete before the checks. `order` needs no lock, as the
    // posted lambda runs later, on this thread.
    std::thread([&] {
        ThreadUtility::ExecuteOnMainThread([&] {
            order.push_back("worker");
            ranOnMain = ThreadUtility::IsMainThread();
        });
    }).join();
    // A post from a worker is only queued: the worker has already ended and still nothing has run.
    EXPECT_TRUE(order.empty());
    ThreadUtility::InvokeAwaitingCallbacks();
    EXPECT_EQ(order, (std::vector<std::string>{"earlier", "worker"}));
    EXPECT_TRUE(ranOnMain);
    // The queue must have been emptied by the dispatch before; a callback kept in it would push a
    // third entry here.
    ThreadUtility::InvokeAwaitingCallbacks();
    EXPECT_EQ(order.size(), 2u);
}

TEST_F(ThreadUtilityTest, OnMainRunsAtOnceAndWarnsUntilTheFirstDispatch) {
    ThreadUtility::SetMainThreadId();
    int runs = 0;
    // On the main thread the callback runs inside the call. Since no dispatch has happened yet,
    // each of these two calls also logs a warning.
    ThreadUtility::ExecuteOnMainThread([&] { ++runs; });
    EXPECT_EQ(runs, 1);
    ThreadUtility::ExecuteOnMainThread([&] { ++runs; });
    EXPECT_EQ(runs, 2);
    // A null callback is accepted and adds no warning: the count checked next is still the two
    // from the real callbacks.
    ThreadUtility::ExecuteOnMainThread(nullptr);
    auto warnings = Texts(Severity::Warning);
    ASSERT_EQ(warnings.size(), 2u);
    // rfind with position 0 can match at the very start only, so this is a "starts with" test that
    // leaves the end of the message open.
    EXPECT_EQ(warnings[0].rfind("The main thread dispatcher method was never called. Make sure that the method "
                                "ThreadUtility.InvokeAwaitingCallbacks is invoked",
                                0),
              0u);
    // One dispatch is enough to silence the warning: the third call still runs at once, but the
    // count stays at 2.
    ThreadUtility::InvokeAwaitingCallbacks();
    ThreadUtility::ExecuteOnMainThread([&] { ++runs; });
    EXPECT_EQ(runs, 3);
    EXPECT_EQ(Texts(Severity::Warning).size(), 2u);
}

TEST_F(ThreadUtilityTest, BeforeTheMainThreadIsKnownEverythingIsQueued) {
    // Zero stands for "no main thread known yet".
    EXPECT_EQ(ThreadUtility::MainThreadId(), 0);
    int runs = 0;
    // The caller is the thread that will dispatch, yet with no id set it is not taken for the main
    // thread, so the callback waits and no warning is logged.
    ThreadUtility::ExecuteOnMainThread([&] { ++runs; });
    EXPECT_EQ(runs, 0);
    ThreadUtility::InvokeAwaitingCallbacks();
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(Texts(Severity::Warning).empty());
}

TEST_F(ThreadUtilityTest, ConcurrentPostsAllRunExactlyOnce) {
    ThreadUtility::SetMainThreadId();
    ThreadUtility::InvokeAwaitingCallbacks();
    constexpr int kThreads = 3, kPosts = 500;
    // One slot for each post, 3 x 500 = 1500 in all. A lost post leaves a 0 and a repeated one a
    // 2, so both show up in the final count of ones.
    std::vector<int> counts(kThreads * kPosts, 0);
    // Holds the workers until all three have started, so that their posts really overlap.
    std::barrier start(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            start.arrive_and_wait();
            // The slot number is captured by value because `i` moves on and is gone by the time
            // the callback runs. Thread 2 with i = 499 gets slot 2 * 500 + 499 = 1499, the last
            // one. The increments need no lock, as they happen in the single dispatch after the
            // joins.
            for (int i = 0; i < kPosts; ++i)
                ThreadUtility::ExecuteOnMainThread([&counts, k = t * kPosts + i] { ++counts[k]; });
        });
    for (auto& th : threads) th.join();
    ThreadUtility::InvokeAwaitingCallbacks();
    EXPECT_EQ(std::count(counts.begin(), counts.end(), 1), kThreads * kPosts);
}

TEST_F(ThreadUtilityTest, RemovedCallbackDoesNotRun) {
    std::vector<int> ran;
    auto a = ThreadUtility::AddAwaitingCallback([&] { ran.push_back(1); });
    auto b = ThreadUtility::AddAwaitingCallback([&] { ran.push_back(2); });
    EXPECT_TRUE(ThreadUtility::RemoveAwaitingCallback(b));
    // Removing the same handle twice reports false the second time, so the result tells whether
    // something was still queued.
    EXPECT_FALSE(ThreadUtility::RemoveAwaitingCallback(b));
    ThreadUtility::InvokeAwaitingCallbacks();
    EXPECT_EQ(ran, (std::vector<int>{1}));
    EXPECT_FALSE(ThreadUtility::RemoveAwaitingCallback(a));  // already ran
}

TEST_F(ThreadUtilityTest, ExceptionInAQueuedCallbackEndsThatDispatch) {
    std::vector<int> ran;
    ThreadUtility::AddAwaitingCallback([&] { ran.push_back(1); });
    ThreadUtility::AddAwaitingCallback([] { throw InvalidOperationException("boom"); });
    ThreadUtility::AddAwaitingCallback([&] { ran.push_back(3); });
    // The exception leaves the dispatch and reaches its caller instead of being swallowed.
    EXPECT_THROW(ThreadUtility::InvokeAwaitingCallbacks(), InvalidOperationException);
    // A second dispatch shows that the third callback was not merely postponed: 3 does not appear
    // in `ran`.
    ThreadUtility::InvokeAwaitingCallbacks();
    EXPECT_EQ(ran, (std::vector<int>{1}));  // the rest of the batch was taken and dropped
}

TEST_F(ThreadUtilityTest, ThreadWorkOutcomes) {
    // Each row is one way for a target to end. The result must match the end of the Result line
    // exactly, while the error is a prefix. An abort wrapped in another exception counts as an
    // abort with its own text, not as an unexpected error.
    const struct {
        const char* name;
        std::function<void()> target;
        const char* result;
        const char* error;  // start of the error line, or nullptr
    } cases[] = {
        {"Fine", [] {}, "Success", nullptr},
        {"Throws", [] { throw InvalidOperationException("bad state"); }, "Unexpected error",
         "Exception while executing thread:\nSystem.InvalidOperationException: bad state"},
        {"StdThrows", [] { throw std::runtime_error("std"); }, "Unexpected error",
         "Exception while executing thread:\nstd::exception: std"},
        {"Aborts", [] { throw ThreadAbortException("abort"); }, "Aborted", "Thread aborted while executing Aborts"},
        {"Nested", [] { throw Exception("outer", std::make_exception_ptr(ThreadAbortException("abort"))); },
         "Aborted with nested exception", "Thread aborted with nested exception while executing Nested"},
    };
    for (const auto& c : cases) {
        // Starts each row with no lines. The previous row's worker has been joined, so it is no
        // longer logging.
        RecordingOutput::lines.clear();
        std::thread::id callbackThread;
        auto worker = ThreadUtility::RunMethodInThread(c.name, c.target,
                                                       [&] { callbackThread = std::this_thread::get_id(); });
        const auto workerId = worker.Id();
        worker.Join();
        // The callback runs on the worker, and for failing targets too: had it been skipped,
        // callbackThread would still be the default id, which belongs to no running thread.
        EXPECT_EQ(callbackThread, workerId) << c.name;
        const auto infos = Texts(Severity::Info);
        // Comparing the whole vector proves that there are exactly two info lines and that Started
        // comes first.
        EXPECT_EQ(infos, (std::vector<std::string>{std::string("[Thread / ") + c.name + "] Started",
                                                   std::string("[Thread / ") + c.name + "] Result: " + c.result}));
        const auto errors = Texts(Severity::Error);
        if (c.error) {
            ASSERT_EQ(errors.size(), 1u) << c.name;
            EXPECT_EQ(errors[0].rfind(c.error, 0), 0u) << errors[0];
        } else {
            EXPECT_TRUE(errors.empty()) << c.name;
        }
    }
}

TEST_F(ThreadUtilityTest, NullTargetLogsOnlyTheError) {
    bool called = false;
    // With a null target there is no Started or Result line and the callback is skipped, unlike
    // for a target that throws.
    ThreadUtility::RunMethodInThread("Nothing", nullptr, [&] { called = true; }).Join();
    EXPECT_FALSE(called);
    EXPECT_EQ(Lines(), (std::vector<std::pair<Severity, std::string>>{
                           {Severity::Error, "Target method passed to the thread is null"}}));
}

TEST_F(ThreadUtilityTest, WorkerIsNamedAfterTheMethod) {
    char name[32] = {};
    // The name is read inside the target, so it must be set before the target starts.
    ThreadUtility::RunMethodInThread("DownloadCreativesForQueue", [&] {
        pthread_getname_np(pthread_self(), name, sizeof name);
    }).Join();
    // Linux keeps at most 15 characters plus the terminator for a thread name, and refuses longer
    // ones. "Download" (8) and "Creativ" (7) are what fits, so the name has to be cut before it is
    // set.
    EXPECT_STREQ(name, "DownloadCreativ");
}

TEST_F(ThreadUtilityTest, AsyncWorkOutcomes) {
    // Cancelled: its own result text and no error line.
    bool called = false;
    ThreadUtility::RunMethodInThreadAsync(
        "Cancelled", [] { return Task<>::Canceled(); }, [&] { called = true; })
        .Join();
    EXPECT_TRUE(called);
    EXPECT_TRUE(Texts(Severity::Error).empty());
    // The lines are not cleared between the parts of this test, so each part looks at the latest
    // info line.
    EXPECT_EQ(Texts(Severity::Info).back(), "[Thread / Cancelled] Result: Async task cancelled.");

    // Completed later by another thread: the worker waits for it.
    TaskCompletionSource<> source;
    // Atomic because the callback may run on the worker or on the thread that completes the
    // source.
    std::atomic<bool> done{false};
    auto worker = ThreadUtility::RunMethodInThreadAsync(
        "Later", [&] { return source.GetTask(); }, [&] { done = true; });
    // This may happen before or after the worker asks for the task. Either order must give the
    // same outcome once both threads are joined.
    std::thread([&] { source.TrySetResult(); }).join();
    worker.Join();
    EXPECT_TRUE(done);
    EXPECT_EQ(Texts(Severity::Info).back(), "[Thread / Later] Result: Success");

    // A faulted coroutine and an aborted one.
    const auto faulted = []() -> Task<> {
        throw InvalidOperationException("async boom");
        // Not reached, but its presence makes the lambda a coroutine. Without it the throw would
        // leave the call itself instead of being stored in the returned task.
        co_return;
    };
    ThreadUtility::RunMethodInThreadAsync("Faulted", faulted).Join();
    EXPECT_EQ(Texts(Severity::Info).back(), "[Thread / Faulted] Result: Unexpected error");
    // A count of one also proves that the cancelled and the late successful work logged no error.
    ASSERT_EQ(Texts(Severity::Error).size(), 1u);
    EXPECT_NE(Texts(Severity::Error)[0].find("async boom"), std::string::npos);
    ThreadUtility::RunMethodInThreadAsync("Aborted", [] {
        return Task<>::FromException(std::make_exception_ptr(ThreadAbortException("x")));
    }).Join();
    EXPECT_EQ(Texts(Severity::Info).back(), "[Thread / Aborted] Result: Aborted");
}

TEST_F(ThreadUtilityTest, AsyncResultFollowsOnTheThreadThatFinishesTheTask) {
    enum class Finish { AtOnce, Later };
    struct Case {
        const char* name;
        Finish when;
        std::function<void(TaskCompletionSource<>&)> complete;
        const char* result;
    };
    const Case cases[] = {
        {"NowOk", Finish::AtOnce, [](TaskCompletionSource<>& s) { s.TrySetResult(); }, "Success"},
        {"LaterOk", Finish::Later, [](TaskCompletionSource<>& s) { s.TrySetResult(); }, "Success"},
        {"LaterCancel", Finish::Later, [](TaskCompletionSource<>& s) { s.TrySetCanceled(); }, "Async task cancelled."},
        {"LaterFault", Finish::Later,
         [](TaskCompletionSource<>& s) { s.TrySetException(std::make_exception_ptr(InvalidOperationException("x"))); },
         "Unexpected error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TaskCompletionSource<> source;
        // Completes the task before the worker exists, so the worker finds it finished and reports
        // the result itself.
        if (c.when == Finish::AtOnce) c.complete(source);
        // Guards callbackThread and called, which are written on the worker or the finisher and
        // read on this thread.
        std::mutex m;
        std::thread::id callbackThread;
        bool called = false;
        auto worker = ThreadUtility::RunMethodInThreadAsync(
            c.name, [&] { return source.GetTask(); },
            [&] {
                std::lock_guard lock(m);
                callbackThread = std::this_thread::get_id();
                called = true;
            });
        const auto workerId = worker.Id();
        // The worker ends without waiting for a pending task.
        auto joined = std::async(std::launch::async, [&] { worker.Join(); });
        // Waiting with a limit turns a worker that blocks on the pending task into a failed check
        // after 5 seconds, where a plain Join would hang the test.
        const bool workerEnded = joined.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
        EXPECT_TRUE(workerEnded);
        std::thread::id finisherId = workerId;
        if (c.when == Finish::Later) {
            {
                // The worker is over, yet the callback has not run: it belongs to the completion
                // of the task, not to the end of the thread.
                std::lock_guard lock(m);
                EXPECT_FALSE(called);
            }
            std::thread finisher([&] { c.complete(source); });
            // Taken before the join, since a joined std::thread gives back the default id.
            finisherId = finisher.get_id();
            finisher.join();
        }
        // If the worker did not end in time, completing the source lets it go on, so that the wait
        // below can return.
        if (!workerEnded) source.TrySetResult();
        joined.wait();
        std::lock_guard lock(m);
        EXPECT_TRUE(called);
        // finisherId is the worker for AtOnce and the finisher for the other rows: the callback
        // follows the thread that completes the task.
        EXPECT_EQ(callbackThread, finisherId);
        EXPECT_EQ(Texts(Severity::Info).back(), std::string("[Thread / ") + c.name + "] Result: " + c.result);
    }
}

}  // namespace
}  // namespace velmora::foundation
