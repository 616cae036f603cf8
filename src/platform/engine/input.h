#pragma once
// The primary pointer (first touch, or the mouse) and keys. The host sets the
// raw state between frames; the engine turns it into per-frame edges.
#include <set>

#include <velmora/platform/engine/math.h>

namespace velmora::platform::engine {

enum class KeyCode { None, Escape, Space, Return, Back = Escape, Menu, Mouse0 };
enum class TouchPhase { Began, Moved, Stationary, Ended, Canceled };

struct Touch {
    int fingerId = 0;
    Vector2 position;
    Vector2 deltaPosition;
    TouchPhase phase = TouchPhase::Began;
};

class Input {
public:
    // Host side.
    void SetPointer(bool pressed, Vector2 position) {
        rawPressed_ = pressed;
        rawPosition_ = position;
    }
    void MovePointer(Vector2 position) { rawPosition_ = position; }
    void SetKey(KeyCode key, bool down) {
        if (down)
            rawKeys_.insert(key);
        else
            rawKeys_.erase(key);
    }
    // Presses the key for exactly one frame.
    void TapKey(KeyCode key) { taps_.insert(key); }

    // Called by the engine at the start of each frame.
    void BeginFrame();

    // Script side (button 0 is the primary pointer).
    bool GetMouseButtonDown(int button) const { return button == 0 && down_; }
    bool GetMouseButton(int button) const { return button == 0 && pressed_; }
    bool GetMouseButtonUp(int button) const { return button == 0 && up_; }
    Vector3 MousePosition() const { return {position_.x, position_.y, 0}; }
    int TouchCount() const { return pressed_ || up_ ? 1 : 0; }
    Touch GetTouch(int index) const;
    bool GetKeyDown(KeyCode k) const { return keysDown_.count(k) > 0; }
    bool GetKey(KeyCode k) const { return keys_.count(k) > 0; }
    bool GetKeyUp(KeyCode k) const { return keysUp_.count(k) > 0; }

private:
    bool rawPressed_ = false;
    Vector2 rawPosition_;
    std::set<KeyCode> rawKeys_, taps_;

    bool pressed_ = false, down_ = false, up_ = false;
    Vector2 position_, previousPosition_;
    std::set<KeyCode> keys_, keysDown_, keysUp_;
};

}  // namespace velmora::platform::engine
