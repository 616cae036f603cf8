#include <velmora/facade/android_flow_control.h>
#include <velmora/facade/android_flow_control_testing.h>

#include <algorithm>

#include <velmora/logging/log.h>
#include <velmora/platform/engine/engine.h>
#include <velmora/platform/vendor/state_machine.h>
#include <velmora/registry/core.h>
#include <velmora/registry/engine_host_service.h>
#include <velmora/support/event.h>

namespace velmora::facade {
namespace {

using logging::Log;
namespace engine = platform::engine;

struct FlowState {
    std::vector<BackButtonEvent> backButtonEvents;
    std::weak_ptr<engine::SceneObject> quitPopup;
    bool active = false;
    bool keyPressed = false;
    ScopedSubscription frameUpdated;
    std::weak_ptr<registry::IEngineHostService> subscribedHost;
};

FlowState& State() {
    static FlowState state;
    return state;
}

}  // namespace

bool BackButtonEvent::IsAlive() const {
    // An empty weak pointer locks to null just as an expired one does, so hasTarget is what tells
    // an entry without a target from one whose target is gone.
    if (!hasTarget) return true;
    auto alive = target.lock();
    return alive && !alive->IsDestroyed();
}

void AndroidFlowControl::Initialize(engine::SceneObject* emptyQueuePopup) {
    auto& state = State();
    state.quitPopup = emptyQueuePopup ? emptyQueuePopup->WeakSelf() : std::weak_ptr<engine::SceneObject>();
    state.active = true;
    auto host = registry::Core::EngineHost();
    if (!host) {
        Log::Error("AndroidFlowControl :: Initialize :: no engine host, the back key is not watched");
        return;
    }
    if (state.subscribedHost.lock() == host) return;
    state.subscribedHost = host;
    state.frameUpdated = host->FrameUpdated().Subscribe([] { CheckBackButton(); });
}

void AndroidFlowControl::AddToQueue(std::function<void()> action, bool autoDequeue) {
    State().backButtonEvents.push_back({std::move(action), autoDequeue, {}, false});
}

void AndroidFlowControl::AddToQueue(engine::Component& target, std::function<void()> action, bool autoDequeue) {
    State().backButtonEvents.push_back({std::move(action), autoDequeue, target.WeakSelf(), true});
}

void AndroidFlowControl::DropDeadEntries() {
    auto& events = State().backButtonEvents;
    events.erase(std::remove_if(events.begin(), events.end(), [](const BackButtonEvent& e) { return !e.IsAlive(); }),
                 events.end());
}

void AndroidFlowControl::RemoveFromQueue() {
    // Dead entries go first, so the pop takes the top live one: with A below a dead B, B is swept
    // out and A is popped.
    DropDeadEntries();
    auto& events = State().backButtonEvents;
    if (events.empty()) {
        Log::Error("Tried to pop from flow control empty stack.");
        return;
    }
    events.pop_back();
}

void AndroidFlowControl::SetActive(bool state) { State().active = state; }
bool AndroidFlowControl::IsActive() { return State().active; }

std::size_t AndroidFlowControl::QueueSize() {
    const auto& events = State().backButtonEvents;
    return static_cast<std::size_t>(
        std::count_if(events.begin(), events.end(), [](const BackButtonEvent& e) { return e.IsAlive(); }));
}

void AndroidFlowControl::CheckBackButton() {
    auto& state = State();
    if (!state.active) return;
    auto* current = engine::Engine::Instance();
    if (!current) return;
    if (!current->GetInput().GetKey(engine::KeyCode::Escape)) {
        state.keyPressed = false;
        return;
    }
    // Of a key held for three frames only the first acts; a frame that finds it up re-arms the
    // check.
    if (state.keyPressed) return;
    state.keyPressed = true;

    DropDeadEntries();
    if (state.backButtonEvents.empty()) {
        auto popup = state.quitPopup.lock();
        if (popup && !popup->IsDestroyed()) popup->SetActive(true);
        return;
    }
    // Copied before the call, since the action may itself push or pop entries, which could move or
    // destroy the one being run.
    BackButtonEvent entry = state.backButtonEvents.back();
    if (entry.autoDequeue) state.backButtonEvents.pop_back();
    if (entry.action) entry.action();
}

void ResetAndroidFlowControlForTests() {
    auto& state = State();
    state.frameUpdated.Reset();
    state = FlowState();
}

void AndroidFlowInitialize::OnEnter() {
    AndroidFlowControl::Initialize(quitWindow.Value().Get());
    Finish();
}

void AndroidFlowRegister::OnEnter() {
    platform::vendor::StateMachine& machine = Machine();
    std::weak_ptr<engine::Component> weak = machine.WeakSelf();
    AndroidFlowControl::AddToQueue(
        machine,
        [weak, eventName = backButtonEvent] {
            auto alive = weak.lock();
            if (!alive || alive->IsDestroyed()) return;
            static_cast<platform::vendor::StateMachine*>(alive.get())->SendEvent(eventName);
        },
        autoDequeue.Value());
    Finish();
}

void AndroidFlowUnregister::OnEnter() {
    AndroidFlowControl::RemoveFromQueue();
    Finish();
}

}  // namespace velmora::facade
