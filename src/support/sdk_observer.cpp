/*
 * Keeps one process-wide list of observers behind a mutex and sends each notification to a copy of
 * that list. ObserveSdk adds an entry and returns a token carrying its id; Remove erases the entry
 * with that id. An atomic count follows the list size so that raisers can test for observers
 * without taking the lock.
 */
#include <velmora/support/sdk_observer.h>

#include <atomic>
#include <mutex>
#include <vector>

namespace velmora {

namespace {

struct Observers final : detail::EventCore {
    std::mutex m;
    std::vector<std::pair<std::uint64_t, std::shared_ptr<ISdkObserver>>> list;
    std::uint64_t nextId = 0;
    // Written only with m held, after each change to the list; Active reads it without the lock.
    std::atomic<int> count{0};
    void Remove(std::uint64_t id) override {
        std::lock_guard lock(m);
        // An id that is no longer in the list erases nothing, so a second removal has no effect.
        std::erase_if(list, [id](const auto& e) { return e.first == id; });
        count = static_cast<int>(list.size());
    }
};

const std::shared_ptr<Observers>& State() {
    // The pointer is allocated once and never deleted, so raises and removals during static
    // destruction at exit still find the state.
    static const auto* state = new std::shared_ptr<Observers>(std::make_shared<Observers>());
    return *state;
}

}  // namespace

std::string Describe(const BackendAnswer& a) {
    std::string text;
    switch (a.kind) {
        case BackendAnswer::Kind::HttpStatus: text = "HTTP " + std::to_string(a.httpStatus); break;
        case BackendAnswer::Kind::TimedOut: text = "timed out"; break;
        case BackendAnswer::Kind::Refused: text = "connection refused"; break;
        case BackendAnswer::Kind::Garbage: text = "unreadable answer"; break;
        case BackendAnswer::Kind::Dropped: text = "connection dropped"; break;
        case BackendAnswer::Kind::Unavailable: text = "fetch failed"; break;
        case BackendAnswer::Kind::Other:
            if (!a.detail.empty()) return a.detail;  // says it all
            text = "transport failure";
            break;
    }
    // A 503 with the detail "busy" reads "HTTP 503 (busy)".
    if (!a.detail.empty()) text += " (" + a.detail + ")";
    return text;
}

const char* RequestName(BackendFailure::Request r) {
    switch (r) {
        case BackendFailure::Request::HouseAdQueue: return "Fenn queue";
        case BackendFailure::Request::HouseAdEvent: return "Fenn display event";
        case BackendFailure::Request::ImpressionTracking: return "impression tracking";
        case BackendFailure::Request::CreativeDownload: return "creative download";
        case BackendFailure::Request::RemoteTable: return "remote table";
        case BackendFailure::Request::ImpressionRecord: return "impression record";
        case BackendFailure::Request::Asset: return "asset";
    }
    return "request";
}

ScopedSubscription ObserveSdk(std::shared_ptr<ISdkObserver> observer) {
    if (!observer) return {};
    const auto& state = State();
    std::lock_guard lock(state->m);
    // Ids start at 1 and are not reused, so an old id cannot remove a later observer.
    const std::uint64_t id = ++state->nextId;
    state->list.emplace_back(id, std::move(observer));
    state->count = static_cast<int>(state->list.size());
    return Subscription(state, id);
}

// Relaxed order is enough because Notify reads the list itself under the mutex; a raise that races
// with an attach may miss the new observer.
bool sdk_observation::Active() { return State()->count.load(std::memory_order_relaxed) > 0; }

void sdk_observation::Notify(const std::function<void(ISdkObserver&)>& call) {
    if (!Active()) return;
    // The copied pointers keep each observer alive through its call, even if it is removed
    // meanwhile, so one just removed may still be called. Calling after the lock is released lets
    // an observer attach or detach without deadlocking.
    std::vector<std::shared_ptr<ISdkObserver>> observers;
    {
        const auto& state = State();
        std::lock_guard lock(state->m);
        observers.reserve(state->list.size());
        for (const auto& [id, o] : state->list) observers.push_back(o);
    }
    for (const auto& o : observers) call(*o);
}

}  // namespace velmora
