// Posting to the main-thread queue from 4 threads, then one dispatch: the
// lock-free queue against a mutex-and-vector queue. The work per post should
// stay flat from 10 000 to 100 000 posts (time ~10x for 10x the posts).
#include <benchmark/benchmark.h>

#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "support/main_thread.h"

namespace {

// Each thread posts posts / kThreads items, so the counts passed to Arg should be multiples of 4:
// 10000 gives 2500 per thread. With a remainder, fewer items would be posted than
// SetItemsProcessed reports.
constexpr int kThreads = 4;

class MutexVectorQueue {
public:
    void Post(std::function<void()> f) {
        std::lock_guard lock(m_);
        items_.push_back(std::move(f));
    }
    std::size_t Dispatch() {
        std::vector<std::function<void()>> taken;
        {
            std::lock_guard lock(m_);
            // Swapping under the lock keeps the critical section short, and the callbacks then run
            // unlocked. A callback may therefore call Post without deadlocking; its item waits for
            // the next Dispatch.
            taken.swap(items_);
        }
        for (auto& f : taken) f();
        return taken.size();
    }

private:
    std::mutex m_;
    std::vector<std::function<void()>> items_;
};

template <class Queue>
void PostThenDispatch(benchmark::State& state) {
    const int posts = static_cast<int>(state.range(0));
    Queue queue;
    // A plain long is enough: the posting threads only capture a reference to it, and they are
    // joined before Dispatch is called.
    long counter = 0;
    for (auto _ : state) {
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&] {
                for (int i = 0; i < posts / kThreads; ++i) queue.Post([&counter] { ++counter; });
            });
        for (auto& th : threads) th.join();
        benchmark::DoNotOptimize(queue.Dispatch());
    }
    benchmark::DoNotOptimize(counter);
    state.SetItemsProcessed(state.iterations() * posts);
}

}  // namespace

static void BM_MainThreadQueue(benchmark::State& state) { PostThenDispatch<velmora::MainThreadQueue>(state); }
// Wall time is used because the posting happens on other threads, which the benchmark thread's own
// CPU time would leave out.
BENCHMARK(BM_MainThreadQueue)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

static void BM_MutexVectorQueue(benchmark::State& state) { PostThenDispatch<MutexVectorQueue>(state); }
BENCHMARK(BM_MutexVectorQueue)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
