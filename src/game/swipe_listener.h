#pragma once
// Turns drags of the primary pointer into named directions.
//
// A drag that covers the threshold (the shorter screen side / sensitivity)
// raises OnSwipe with the nearest direction's name, remapped by the remote
// "CONTROLS_TYPE" (0 NORMAL, 1 DODGEONLEFT, 2 SIMPLIFIED; anything else
// keeps NORMAL). Without continuous detection a press yields at most one
// swipe, and a press released without one raises OnSwipeCancelled; with it,
// one long drag goes on raising swipes, each measured from where the previous
// one was recognized.
//
// The controls type is read at start when the remote table is there;
// otherwise the listener asks for a fetch and applies the first table that
// arrives. Its subscription goes with the listener. Main thread.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <velmora/game/direction_id.h>
#include <velmora/game/vector_to_direction.h>
#include <velmora/platform/engine/scene_object.h>
#include <velmora/support/event.h>

namespace velmora::game {

using SwipeListenerEvent = Event<const std::string&>;

class SwipeListener : public platform::engine::Behaviour {
public:
    static constexpr const char* ControlsTypeKey = "CONTROLS_TYPE";

    Event<> OnSwipeCancelled;
    SwipeListenerEvent OnSwipe;

    bool ContinuousDetection() const { return _continuousDetection; }
    void SetContinuousDetection(bool on) { _continuousDetection = on; }
    float Sensetivity() const { return _sensetivity; }
    void SetSensetivity(float sensetivity) {
        _sensetivity = sensetivity;
        UpdateSensetivity();
    }
    SwipeDetectionMode GetSwipeDetectionMode() const { return _swipeDetectionMode; }
    // Does not rebuild the directions (SetDetectionMode does).
    void SetSwipeDetectionMode(SwipeDetectionMode mode) { _swipeDetectionMode = mode; }
    SwipeControlsType RemoteControlsType() const { return _swipeControlsType; }
    // Editor tooling only.
    SwipeControlsType ControlsTypeOverrideInEditor() const { return _controlsTypeOverrideInEditor; }
    void SetControlsTypeOverrideInEditor(SwipeControlsType type) { _controlsTypeOverrideInEditor = type; }
    float MinMoveDistance() const { return _minMoveDistance; }

    // A new classifier over a copy of the list.
    void SetDetectionMode(const std::vector<DirectionId>& directions);
    // Starts tracking a drag from the current pointer position.
    void InitSwipe();
    void UpdateSensetivity();

    // The controls type a remote value names; nothing for any other text.
    static std::optional<SwipeControlsType> ParseControlsType(const std::string& value);

protected:
    void Start() override;
    void OnFrame() override;

private:
    void ReadControlsType();
    void ApplyControlsType(const std::string& value);
    void CheckSwipe();

    float _sensetivity = 10;
    bool _continuousDetection = false;
    SwipeDetectionMode _swipeDetectionMode = SwipeDetectionMode::EightSides;
    SwipeControlsType _controlsTypeOverrideInEditor = SwipeControlsType::NORMAL;
    bool _waitForSwipe = true;
    float _minMoveDistance = 0.1f;
    platform::engine::Vector3 _swipeStartPoint;
    platform::engine::Vector3 _offset;
    std::unique_ptr<VectorToDirection> _directions;
    SwipeControlsType _swipeControlsType = SwipeControlsType::NORMAL;
    ScopedSubscription remoteLoaded_;
};

}  // namespace velmora::game
