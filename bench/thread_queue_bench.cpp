// Posting to the main-thread queue from 4 threads, then one dispatch: the
// lock-free queue against a mutex-and-vector queue (std::mutex, one
// std::vector swapped out by the dispatch). The work per post should
// stay flat from 10 000 to 100 000 posts (time ~10x for 10x the posts).
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include <velmora/support/main_thread.h>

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

// The posting threads are started before the clock starts and wait for a
// signal; the time runs from the signal until the dispatch has run every
// post. Joining the threads happens after the clock stops.
template <class Queue>
void PostThenDispatch(benchmark::State& state) {
    const int posts = static_cast<int>(state.range(0));
    Queue queue;
    long counter = 0;
    for (auto _ : state) {
        std::atomic<bool> go{false};
        std::atomic<int> ready{0}, finished{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&] {
                ready.fetch_add(1);
                while (!go.load(std::memory_order_acquire)) std::this_thread::yield();
                for (int i = 0; i < posts / kThreads; ++i) queue.Post([&counter] { ++counter; });
                finished.fetch_add(1, std::memory_order_release);
            });
        while (ready.load() < kThreads) std::this_thread::yield();
        const auto start = std::chrono::steady_clock::now();
        go.store(true, std::memory_order_release);
        while (finished.load(std::memory_order_acquire) < kThreads) std::this_thread::yield();
        benchmark::DoNotOptimize(queue.Dispatch());
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        for (auto& th : threads) th.join();
    }
    benchmark::DoNotOptimize(counter);
    state.SetItemsProcessed(state.iterations() * posts);
}

}  // namespace

static void BM_MainThreadQueue(benchmark::State& state) { PostThenDispatch<velmora::MainThreadQueue>(state); }
BENCHMARK(BM_MainThreadQueue)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseManualTime();

static void BM_Peer_StdMutex_StdVector_SwapOnDispatch(benchmark::State& state) {
    PostThenDispatch<MutexVectorQueue>(state);
}
BENCHMARK(BM_Peer_StdMutex_StdVector_SwapOnDispatch)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

BENCHMARK_MAIN();
