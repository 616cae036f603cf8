/*
 * Declares the scheduler that keeps running routines and pending delays between frames. It borrows
 * the clock and console, which must outlive it, and nothing moves on by itself: the caller
 * advances the clock, then calls RunPhase and RunTimers.
 */
#pragma once
// layer-private: only this layer's sources include it; not installed.
// Runs the headless engine's routines and timers. Internal to the engine.
#include <memory>
#include <vector>

#include <velmora/platform/engine/clock.h>
#include <velmora/platform/engine/console.h>
#include <velmora/platform/engine/scene_object.h>
#include <velmora/support/routine.h>
#include <velmora/support/task.h>

namespace velmora::platform::engine_headless {

using engine::Behaviour;
using engine::Clock;
using engine::Component;
using engine::Console;
using engine::RoutineHandle;

// Selects the waits a RunPhase call can end: Fixed those for a physics step, EndOfFrame those for
// the end of the frame, Normal those for a frame, a time or a condition.
enum class RoutinePhase { Fixed, Normal, EndOfFrame };

class RoutineScheduler {
public:
    RoutineScheduler(const Clock& clock, Console& console) : clock_(clock), console_(console) {}
    ~RoutineScheduler();

    RoutineHandle Start(const Behaviour& owner, std::weak_ptr<Component> alive, Routine routine);
    void Stop(RoutineHandle handle);
    void StopOwner(const Behaviour& owner);
    void StopAll();
    bool IsRunning(RoutineHandle handle) const;
    std::size_t Count() const;

    void RunPhase(RoutinePhase phase);
    Task<> Delay(bool realtime, double seconds);
    void RunTimers();

private:
    struct Entry {
        RoutineHandle id;
        // Only compared by address, in StopOwner.
        const Behaviour* owner;
        std::weak_ptr<Component> alive;
        Routine::Handle root;                // owned
        std::vector<Routine::Handle> stack;  // root first; children are owned by their parents
        // The wait of the routine on top of the stack; frame is when it began, and deadline counts
        // only for the two timed kinds.
        WaitKind kind = WaitKind::None;
        double deadline = 0;
        std::int64_t frame = 0;
        bool running = false;
        bool stopped = false;
    };
    struct Timer {
        bool realtime;
        double deadline;
        TaskCompletionSource<> done;
    };
    void Advance(Entry& e);
    bool IsReady(const Entry& e, RoutinePhase phase) const;
    void Finish(Entry& e);
    void Purge();

    const Clock& clock_;
    Console& console_;
    // Held by pointer so that a reference to an Entry survives when its step starts another
    // routine and the vector grows.
    std::vector<std::unique_ptr<Entry>> entries_;
    std::vector<Timer> timers_;
    RoutineHandle nextId_ = 0;
    int depth_ = 0;
};

}  // namespace velmora::platform::engine_headless
