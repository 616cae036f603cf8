/*
 * Delivers scheduled callbacks in deadline order, on the main thread or on a worker that stands in
 * for an SDK's own thread. Schedule queues an item under its deadline and sequence number and sets
 * a timer; when a timer fires, all items due up to its key are handed out. Hand runs the apply
 * step in place, then runs the callback there or passes it to the worker. The queues and counters
 * live in Shared under one mutex.
 */
#include <velmora/platform/vendor/simulated_delivery.h>

#include <map>
#include <utility>

#include <velmora/platform/engine/engine.h>
#include <velmora/support/main_thread.h>

namespace velmora::platform::vendor {

struct SimulatedDelivery::Shared {
    mutable std::mutex m;
    std::condition_variable cv;
    std::deque<std::function<void()>> foreign;  // handed to the worker
    bool stop = false;
    int busy = 0;     // taken by the worker and running
    int pending = 0;  // scheduled, not yet run
    std::uint64_t nextSequence = 0;
    // Due callbacks wait here so that equal deadlines keep their order even
    // when their timers fire in one frame.
    std::map<std::pair<double, std::uint64_t>, Item> queue;
};

SimulatedDelivery::SimulatedDelivery() : shared_(std::make_shared<Shared>()) {}

// Drops whatever has not begun, then waits for a callback already running on the worker. Timers
// that fire later find Shared gone or stopped and do nothing.
SimulatedDelivery::~SimulatedDelivery() {
    {
        std::lock_guard lock(shared_->m);
        shared_->stop = true;
        shared_->foreign.clear();
        shared_->queue.clear();
    }
    shared_->cv.notify_all();
    if (worker_.joinable()) worker_.join();
}

int SimulatedDelivery::Pending() const {
    std::lock_guard lock(shared_->m);
    return shared_->pending;
}

void SimulatedDelivery::Schedule(double delaySeconds, std::function<void()> callback) {
    Schedule(delaySeconds, nullptr, std::move(callback));
}

void SimulatedDelivery::Schedule(double delaySeconds, std::function<void()> apply, std::function<void()> callback) {
    if (delaySeconds < 0) delaySeconds = 0;
    auto* engine = engine::Engine::Instance();
    // Without an engine there is no clock and no waiting: the delay only sorts. Delays of 0.5 and
    // then 0 get keys (0.5, 0) and (0, 1); the first release takes both, the zero delay first, and
    // the second finds the queue empty.
    const double due = (engine ? engine->Time().realTimeSinceStartUp : 0) + delaySeconds;
    std::pair<double, std::uint64_t> key;
    {
        std::lock_guard lock(shared_->m);
        key = {due, shared_->nextSequence++};
        shared_->queue.emplace(key, Item{std::move(apply), std::move(callback)});
        ++shared_->pending;
    }
    std::weak_ptr<Shared> weak = shared_;
    auto release = [this, weak, key] {
        auto shared = weak.lock();
        if (!shared) return;
        // Everything due up to this key leaves in order.
        std::vector<Item> ready;
        {
            std::lock_guard lock(shared->m);
            if (shared->stop) return;
            while (!shared->queue.empty() && shared->queue.begin()->first <= key) {
                ready.push_back(std::move(shared->queue.begin()->second));
                shared->queue.erase(shared->queue.begin());
            }
        }
        // Runs after the lock is released, because Hand takes the same non-recursive mutex and a
        // callback may call Schedule again.
        for (auto& r : ready) Hand(std::move(r));
    };
    if (engine) {
        // A delay the engine cancels (its clock is torn down) delivers
        // nothing: the callbacks would only schedule into a dying engine.
        auto delay = engine->DelayRealtime(delaySeconds);
        std::weak_ptr<Task<>::State> state = delay.SharedState();
        delay.OnCompleted([state, release = std::move(release)] {
            if (auto s = state.lock(); s && s->Status() == TaskStatus::Canceled) return;
            release();
        });
    } else
        main_thread::Queue().Post(std::move(release));
}

void SimulatedDelivery::Hand(Item item) {
    if (item.apply) item.apply();
    // An item without a callback ends here even in foreign-thread mode. Pending() no longer counts
    // a main-thread callback while it runs, but counts one on the worker until it has returned.
    if (thread_ == CallbackThread::Main || !item.callback) {
        {
            std::lock_guard lock(shared_->m);
            --shared_->pending;
        }
        if (item.callback) item.callback();
        return;
    }
    {
        std::lock_guard lock(shared_->m);
        shared_->foreign.push_back(std::move(item.callback));
        // The worker starts with the first callback that needs it and is then reused. It holds its
        // own reference to Shared and can't enter its loop until this lock is released.
        if (!worker_.joinable()) {
            worker_ = std::thread([shared = shared_] {
                std::unique_lock lock(shared->m);
                for (;;) {
                    shared->cv.wait(lock, [&] { return shared->stop || !shared->foreign.empty(); });
                    if (shared->stop) return;
                    auto next = std::move(shared->foreign.front());
                    shared->foreign.pop_front();
                    ++shared->busy;
                    // Unlocked during the call so that the callback can schedule more and the main
                    // thread can go on handing over work.
                    lock.unlock();
                    next();
                    lock.lock();
                    --shared->busy;
                    --shared->pending;
                    shared->cv.notify_all();
                }
            });
        }
    }
    // The worker and WaitForForeignThread wait on the same condition variable, so waking just one
    // could miss the worker.
    shared_->cv.notify_all();
}

// Waits only for callbacks already handed to the worker; items whose timers have not fired are not
// waited for. The busy count covers a callback that has left the queue but is still running.
void SimulatedDelivery::WaitForForeignThread() {
    std::unique_lock lock(shared_->m);
    shared_->cv.wait(lock, [&] { return shared_->stop || (shared_->foreign.empty() && shared_->busy == 0); });
}

}  // namespace velmora::platform::vendor
