#include <velmora/support/main_thread.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using velmora::MainThreadQueue;

// Producers post and withdraw while the main thread keeps dispatching: every
// callback runs exactly once unless its withdrawal succeeded, and each
// producer's callbacks run in the order it posted them.
TEST(MainThreadQueue, PostWithdrawAndDispatchRaceWithoutLossOrDoubles) {
    MainThreadQueue queue;
    constexpr int kThreads = 4, kPosts = 20000;
    std::vector<std::atomic<int>> runs(kThreads * kPosts);
    std::vector<std::atomic<bool>> withdrawn(kThreads * kPosts);
    std::vector<int> lastSeen(kThreads, -1);
    bool outOfOrder = false;
    std::atomic<int> producersDone{0};

    std::vector<std::thread> producers;
    for (int t = 0; t < kThreads; ++t)
        producers.emplace_back([&, t] {
            for (int i = 0; i < kPosts; ++i) {
                // A slot per post: t = 2 and i = 5 give 2 * 20000 + 5 = 40005.
                const int k = t * kPosts + i;
                auto run = [&, t, i, k] {
                    runs[k].fetch_add(1);
                    if (i <= lastSeen[t]) outOfOrder = true;
                    lastSeen[t] = i;
                };
                if (i % 7 == 0) {
                    auto ticket = queue.PostWithTicket(run);
                    // The ticket from i = 7 is left alone; the one from i = 14 is withdrawn. If
                    // Dispatch got there first, the flag stays false and the callback must have
                    // run once.
                    if (i % 14 == 0 && queue.Withdraw(ticket)) withdrawn[k] = true;
                } else {
                    queue.Post(run);
                }
            }
            producersDone.fetch_add(1);
        });
    while (producersDone.load() < kThreads) queue.Dispatch();
    for (auto& p : producers) p.join();
    // Runs what was posted after the loop's last Dispatch.
    queue.Dispatch();

    int doubles = 0, lost = 0, ranAfterWithdraw = 0;
    for (int k = 0; k < kThreads * kPosts; ++k) {
        const int n = runs[k].load();
        if (withdrawn[k]) {
            ranAfterWithdraw += n != 0;
        } else {
            doubles += n > 1;
            lost += n == 0;
        }
    }
    EXPECT_EQ(doubles, 0);
    EXPECT_EQ(lost, 0);
    EXPECT_EQ(ranAfterWithdraw, 0);
    EXPECT_FALSE(outOfOrder);
    EXPECT_TRUE(queue.IsEmpty());
}

// Nodes outlive the thread that posted them: a thread that ends with its
// block partly used, and a post from a thread-local object destroyed after
// the queue's own per-thread state, all run once and are freed.
TEST(MainThreadQueue, PostsOfEndedThreadsRun) {
    MainThreadQueue queue;
    int ran = 0;
    struct LatePoster {
        MainThreadQueue* queue;
        int* ran;
        ~LatePoster() {
            queue->Post([r = ran] { ++*r; });
        }
    };
    std::thread([&] {
        thread_local LatePoster late{&queue, &ran};  // made before the first post, so destroyed after its state
        for (int i = 0; i < 100; ++i) queue.Post([&] { ++ran; });
    }).join();
    EXPECT_EQ(queue.Dispatch(), 101u);
    EXPECT_EQ(ran, 101);
}
