/*
 * Turns the raw pointer and key state from the host into state that holds still for a frame.
 * BeginFrame latches it once, and the getters read only the latched copies.
 */
#include <velmora/platform/engine/input.h>

namespace velmora::platform::engine {

void Input::BeginFrame() {
    // Both edges compare with last frame's pressed_, so they must be computed before it is
    // overwritten.
    down_ = rawPressed_ && !pressed_;
    up_ = !rawPressed_ && pressed_;
    pressed_ = rawPressed_;
    previousPosition_ = position_;
    position_ = rawPosition_;

    // Taps count as held for this frame only. Clearing taps_ below drops the key next frame, which
    // yields its up edge unless it is also held.
    std::set<KeyCode> now = rawKeys_;
    now.insert(taps_.begin(), taps_.end());
    keysDown_.clear();
    keysUp_.clear();
    for (auto k : now)
        if (!keys_.count(k)) keysDown_.insert(k);
    for (auto k : keys_)
        if (!now.count(k)) keysUp_.insert(k);
    keys_ = std::move(now);
    taps_.clear();
}

Touch Input::GetTouch(int) const {
    Touch t;
    t.position = position_;
    t.deltaPosition = position_ - previousPosition_;
    t.phase = down_                            ? TouchPhase::Began
              : up_                            ? TouchPhase::Ended
              : (t.deltaPosition == Vector2{}) ? TouchPhase::Stationary
                                               : TouchPhase::Moved;
    return t;
}

}  // namespace velmora::platform::engine
