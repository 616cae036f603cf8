#pragma once
// Custom swipe directions given as vectors, one event per vector. At start it
// hands the listener (which must be in Custom mode) one direction per vector,
// named "customID_" + the vector's text; while enabled, each recognized
// swipe raises the event of its vector with the vector. Vectors must be
// distinct. Main thread.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <velmora/game/swipe_listener.h>
#include <velmora/platform/engine/math.h>
#include <velmora/support/event.h>

namespace velmora::game {

using SwipeVectorEvent = Event<platform::engine::Vector3>;

struct Vector3Event {
    platform::engine::Vector3 Vector;
    std::shared_ptr<SwipeVectorEvent> Event = std::make_shared<SwipeVectorEvent>();
};

class SwipesToVectorEvents : public platform::engine::Behaviour {
public:
    static constexpr const char* ID_PREFIX = "customID_{0}";

    SwipesToVectorEvents() = default;
    SwipesToVectorEvents(SwipeListener* swipeListener, std::vector<Vector3Event> swipes)
        : _swipes(std::move(swipes)),
          _swipeListener(swipeListener ? swipeListener->WeakSelf() : std::weak_ptr<platform::engine::Component>()) {}

    std::vector<Vector3Event>& Swipes() { return _swipes; }
    // Listens to the new listener at once when enabled.
    void SetSwipeListener(SwipeListener* listener);

    // "customID_(x, y, z)" with each coordinate in its shortest exact text.
    static std::string IdOf(platform::engine::Vector3 vector);

protected:
    void Start() override;
    void OnEnabled() override;
    void OnDisabled() override;

private:
    void OnSwipe(const std::string& id);
    // The listener while it lives (it may be destroyed before this script).
    SwipeListener* Listener() const;

    std::vector<Vector3Event> _swipes;
    std::weak_ptr<platform::engine::Component> _swipeListener;
    std::map<std::string, Vector3Event> _swipesDictionary;
    ScopedSubscription swipeSubscription_;
};

}  // namespace velmora::game
