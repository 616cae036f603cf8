#pragma once
// How the simulated vendor SDKs hand out their callbacks: after a delay of
// real time measured on the engine's clock, never inside the call that
// caused them, in the order they were scheduled (equal delays keep their
// order). On the main thread by default; on one foreign thread when a test
// asks for it. Callbacks still pending when the owner goes away are dropped.
//
// Schedule() is called on the main thread; the SDKs change their own state
// only there (the `apply` step), so a foreign delivery thread only raises.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace velmora::platform::vendor {

enum class CallbackThread { Main, Foreign };

class SimulatedDelivery {
public:
    SimulatedDelivery();
    ~SimulatedDelivery();
    SimulatedDelivery(const SimulatedDelivery&) = delete;
    SimulatedDelivery& operator=(const SimulatedDelivery&) = delete;

    void SetThread(CallbackThread thread) { thread_ = thread; }
    CallbackThread Thread() const { return thread_; }

    // Runs `callback` once `delaySeconds` of real time passed (at the
    // earliest in the next frame), on the delivery thread.
    void Schedule(double delaySeconds, std::function<void()> callback);
    // As Schedule, but `apply` runs first on the main thread (the SDK's own
    // state changes, further scheduling) and `callback` then goes to the
    // delivery thread.
    void Schedule(double delaySeconds, std::function<void()> apply, std::function<void()> callback);
    // Callbacks scheduled and not yet delivered.
    int Pending() const;
    // Blocks until the foreign thread ran everything handed to it.
    void WaitForForeignThread();

private:
    struct Shared;
    struct Item {
        std::function<void()> apply;
        std::function<void()> callback;
    };
    void Hand(Item item);

    std::shared_ptr<Shared> shared_;
    CallbackThread thread_ = CallbackThread::Main;
    std::thread worker_;
};

}  // namespace velmora::platform::vendor
