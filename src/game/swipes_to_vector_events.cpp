/*
 * Ties a list of vectors to a swipe listener through text ids: the same id names a direction
 * handed to the listener and keys the map that finds the event when that name comes back. Start
 * fills both sides from the list, and the map holds copies, so later edits to the list wait for
 * another Start. The subscription follows the enabled state.
 */
#include <velmora/game/swipes_to_vector_events.h>

#include <charconv>

#include <velmora/platform/engine/console.h>
#include <velmora/support/format.h>

namespace velmora::game {

using platform::engine::Vector3;

namespace {
// Shortest text that reads back to the same float, whatever the locale: 1.0f gives "1", 0.5f gives
// "0.5".
std::string Number(float v) {
    char text[32];
    auto [end, ec] = std::to_chars(text, text + sizeof text, v);
    return ec == std::errc() ? std::string(text, end) : std::string("?");
}
}  // namespace

std::string SwipesToVectorEvents::IdOf(Vector3 vector) {
    return "customID_(" + Number(vector.x) + ", " + Number(vector.y) + ", " + Number(vector.z) + ")";
}

void SwipesToVectorEvents::Start() {
    std::vector<DirectionId> directions;
    _swipesDictionary.clear();
    for (const auto& swipe : _swipes) {
        const std::string name = IdOf(swipe.Vector);
        directions.emplace_back(name, swipe.Vector);
        _swipesDictionary.insert_or_assign(name, swipe);
    }
    if (auto* listener = Listener()) listener->SetDetectionMode(directions);
}

SwipeListener* SwipesToVectorEvents::Listener() const {
    auto alive = _swipeListener.lock();
    if (!alive || alive->IsDestroyed()) return nullptr;
    // The cast is unchecked; it holds because the reference is only ever filled from a
    // SwipeListener.
    return static_cast<SwipeListener*>(alive.get());
}

void SwipesToVectorEvents::SetSwipeListener(SwipeListener* listener) {
    _swipeListener = listener ? listener->WeakSelf() : std::weak_ptr<platform::engine::Component>();
    // Dropped before resubscribing, since OnEnabled leaves the subscription alone when the new
    // listener is null.
    swipeSubscription_.Reset();
    if (IsActiveAndEnabled()) OnEnabled();
}

void SwipesToVectorEvents::OnEnabled() {
    if (auto* listener = Listener())
        swipeSubscription_ = listener->OnSwipe += [this](const std::string& id) { OnSwipe(id); };
}

void SwipesToVectorEvents::OnDisabled() { swipeSubscription_.Reset(); }

void SwipesToVectorEvents::OnSwipe(const std::string& id) {
    auto it = _swipesDictionary.find(id);
    if (it == _swipesDictionary.end()) {
        platform::engine::debug::LogWarning("Unrecognized swipe id!", this);
        return;
    }
    it->second.Event->Raise(it->second.Vector);
}

}  // namespace velmora::game
