/*
 * Runs coroutines as entries, each with a stack of handles whose top is the innermost routine.
 * Start runs the first step immediately; later RunPhase picks the entries whose wait is over and
 * Advance resumes them until they wait again or end. Stopping an entry destroys its coroutine
 * unless that is in the middle of a step, while the entry stays listed until Purge runs with no
 * Advance or RunPhase under way. Delays are kept apart: Delay hands out a task and RunTimers
 * completes it once its deadline is reached.
 */
#include <velmora/platform/engine_headless/routine_scheduler.h>

#include <algorithm>

namespace velmora::platform::engine_headless {

// Pending delays are cancelled so that code awaiting them is not left waiting forever.
RoutineScheduler::~RoutineScheduler() {
    StopAll();
    for (auto& t : timers_) t.done.TrySetCanceled();
}

// Returns 0 for an invalid routine; real handles begin at 1. The entry is listed before its first
// step, so that step can already start or stop routines. The routine may have ended by the time
// its handle is returned.
RoutineHandle RoutineScheduler::Start(const Behaviour& owner, std::weak_ptr<Component> alive, Routine routine) {
    if (!routine.IsValid()) return 0;
    auto e = std::make_unique<Entry>();
    e->id = ++nextId_;
    e->owner = &owner;
    e->alive = std::move(alive);
    e->root = routine.Release();
    e->stack.push_back(e->root);
    e->frame = clock_.frameCount;
    Entry& ref = *e;
    entries_.push_back(std::move(e));
    const RoutineHandle id = ref.id;
    Advance(ref);  // the first step runs at once
    return id;
}

// A coroutine must not be destroyed while it executes, so a running entry is only marked here and
// Advance completes the work. Destroying the root also takes care of nested children, which their
// parents own.
void RoutineScheduler::Finish(Entry& e) {
    if (e.stopped) return;
    e.stopped = true;
    if (e.running) return;  // destroyed once its current step returns
    if (e.root) e.root.destroy();
    e.root = {};
    e.stack.clear();
}

void RoutineScheduler::Stop(RoutineHandle handle) {
    for (auto& e : entries_)
        if (e->id == handle) Finish(*e);
    Purge();
}

void RoutineScheduler::StopOwner(const Behaviour& owner) {
    for (auto& e : entries_)
        if (e->owner == &owner) Finish(*e);
    Purge();
}

void RoutineScheduler::StopAll() {
    for (auto& e : entries_) Finish(*e);
    Purge();
}

bool RoutineScheduler::IsRunning(RoutineHandle handle) const {
    for (const auto& e : entries_)
        if (e->id == handle) return !e->stopped;
    return false;
}

std::size_t RoutineScheduler::Count() const {
    return static_cast<std::size_t>(
        std::count_if(entries_.begin(), entries_.end(), [](const auto& e) { return !e->stopped; }));
}

// Advance and RunPhase hold references to entries or loop over the list, so nothing is erased
// until the outermost of them has returned.
void RoutineScheduler::Purge() {
    if (depth_ > 0) return;
    std::erase_if(entries_, [](const auto& e) { return e->stopped && !e->running; });
}

void RoutineScheduler::Advance(Entry& e) {
    ++depth_;
    while (!e.stopped && !e.stack.empty()) {
        Routine::Handle top = e.stack.back();
        e.running = true;
        top.resume();
        e.running = false;
        if (e.stopped) {  // stopped from inside its own step
            // Finish does nothing for an entry already marked, so the mark is lifted to let this
            // call destroy the coroutine.
            e.stopped = false;
            Finish(e);
            break;
        }
        auto& promise = top.promise();
        if (top.done()) {
            // An error in a nested routine ends the whole stack; the parent is not resumed to
            // handle it.
            if (promise.error) {
                console_.WriteException(promise.error);
                Finish(e);
                break;
            }
            e.stack.pop_back();
            if (e.stack.empty()) {
                Finish(e);
                break;
            }
            // The finished child is destroyed through its parent's wait, and the handle is cleared
            // so that it does not dangle.
            auto& parent = e.stack.back().promise();
            parent.wait.child.destroy();
            parent.wait.child = {};
            parent.wait.kind = WaitKind::None;
            continue;  // the parent goes on in the same step
        }
        const Routine::Wait& w = promise.wait;
        if (w.kind == WaitKind::Nested) {
            e.stack.push_back(w.child);
            continue;  // the child's first step runs at once
        }
        e.kind = w.kind;
        e.frame = clock_.frameCount;
        // The deadline is fixed when the wait begins: 0.5 seconds requested at time 2.0 are over
        // at 2.5.
        if (w.kind == WaitKind::GameSeconds) e.deadline = clock_.time + w.seconds;
        if (w.kind == WaitKind::RealSeconds) e.deadline = clock_.realTimeSinceStartUp + w.seconds;
        break;
    }
    --depth_;
}

// In the Normal phase a wait lasts at least until the next frame, even one of zero seconds.
// Physics-step and end-of-frame waits have no such check and can end in the frame they began. An
// Until wait without a predicate acts like NextFrame, and a predicate that throws is handled by
// RunPhase.
bool RoutineScheduler::IsReady(const Entry& e, RoutinePhase phase) const {
    if (e.stopped || e.stack.empty()) return false;
    const bool laterFrame = clock_.frameCount > e.frame;
    switch (phase) {
        case RoutinePhase::Fixed: return e.kind == WaitKind::PhysicsStep;
        case RoutinePhase::EndOfFrame: return e.kind == WaitKind::EndOfFrame;
        case RoutinePhase::Normal:
            switch (e.kind) {
                case WaitKind::None:
                case WaitKind::NextFrame: return laterFrame;
                case WaitKind::GameSeconds: return laterFrame && clock_.time >= e.deadline;
                case WaitKind::RealSeconds: return laterFrame && clock_.realTimeSinceStartUp >= e.deadline;
                case WaitKind::Until: {
                    const auto& p = e.stack.back().promise().wait.predicate;
                    return laterFrame && (!p || p());
                }
                default: return false;
            }
    }
    return false;
}

void RoutineScheduler::RunPhase(RoutinePhase phase) {
    // Only routines waiting when the phase began take part in it.
    std::vector<RoutineHandle> ready;
    ++depth_;
    for (auto& e : entries_) {
        bool ok = false;
        try {
            ok = IsReady(*e, phase);
        } catch (...) {  // a throwing predicate ends its routine
            console_.WriteException(std::current_exception());
            Finish(*e);
        }
        if (ok) ready.push_back(e->id);
    }
    // Handles are looked up again because a routine resumed earlier in this loop may have stopped
    // a later one.
    for (RoutineHandle id : ready) {
        auto it = std::find_if(entries_.begin(), entries_.end(), [&](const auto& e) { return e->id == id; });
        if (it == entries_.end() || (*it)->stopped) continue;
        Entry& e = **it;
        // The owner is checked through the weak pointer, since the raw one may no longer point to
        // a living object.
        if (auto owner = e.alive.lock(); !owner || owner->IsDestroyed()) {
            Finish(e);
            continue;
        }
        e.kind = WaitKind::None;
        Advance(e);
    }
    --depth_;
    Purge();
}

// A delay of zero or less is completed by the next RunTimers call, not here.
Task<> RoutineScheduler::Delay(bool realtime, double seconds) {
    Timer t{realtime, (realtime ? clock_.realTimeSinceStartUp : clock_.time) + seconds, {}};
    Task<> task = t.done.GetTask();
    timers_.push_back(std::move(t));
    return task;
}

// Due timers leave the list before any is completed, so code run by a completion can call Delay
// without changing timers_ during the loop.
void RoutineScheduler::RunTimers() {
    std::vector<TaskCompletionSource<>> due;
    std::erase_if(timers_, [&](Timer& t) {
        const double now = t.realtime ? clock_.realTimeSinceStartUp : clock_.time;
        if (now < t.deadline) return false;
        due.push_back(t.done);
        return true;
    });
    for (auto& d : due) d.TrySetResult();
}

}  // namespace velmora::platform::engine_headless
