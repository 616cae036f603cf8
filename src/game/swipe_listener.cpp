/*
 * Turns mouse drags into named swipes. Start derives the minimum distance, reads the controls type
 * and builds the matcher from a preset; in Custom mode SetDetectionMode must supply the
 * directions, or no swipe is raised. OnFrame arms on a press, and CheckSwipe measures the offset
 * from the start point and raises OnSwipe.
 */
#include <velmora/game/swipe_listener.h>

#include <algorithm>
#include <charconv>

#include <velmora/registry/core.h>
#include <velmora/game/direction_presets.h>
#include <velmora/platform/engine/engine.h>
#include <velmora/remote/firebase_remote_config_service.h>

namespace velmora::game {

using platform::engine::Vector3;

void SwipeListener::Start() {
    UpdateSensetivity();
    ReadControlsType();
    if (_swipeDetectionMode != SwipeDetectionMode::Custom)
        SetDetectionMode(DirectionPresets::GetPresetByMode(_swipeDetectionMode));
}

void SwipeListener::UpdateSensetivity() {
    const auto& screen = GetEngine().GetScreen();
    // A 1080 by 1920 screen with a sensitivity of 10 needs 108 pixels. The result is stored, so
    // call this again after either input changes.
    _minMoveDistance = static_cast<float>(std::min(screen.width, screen.height)) / _sensetivity;
}

void SwipeListener::SetDetectionMode(const std::vector<DirectionId>& directions) {
    _directions = std::make_unique<VectorToDirection>(directions);
}

void SwipeListener::InitSwipe() {
    _swipeStartPoint = GetEngine().GetInput().MousePosition();
    _offset = Vector3::Zero();
}

std::optional<SwipeControlsType> SwipeListener::ParseControlsType(const std::string& value) {
    auto first = value.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return std::nullopt;
    auto last = value.find_last_not_of(" \t\r\n");
    std::string_view text(value.data() + first, last - first + 1);
    // from_chars takes a minus sign but no plus, so a single leading plus is dropped first.
    if (!text.empty() && text[0] == '+') text.remove_prefix(1);
    int n = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    // The whole text must be a number from 0 to 2: "+2" passes, while "1x" and "3" give nullopt.
    if (ec != std::errc() || end != text.data() + text.size() || n < 0 || n > 2) return std::nullopt;
    return static_cast<SwipeControlsType>(n);
}

void SwipeListener::ReadControlsType() {
    // NORMAL holds until a valid value arrives; ApplyControlsType ignores invalid ones.
    _swipeControlsType = SwipeControlsType::NORMAL;
    auto remote = registry::Core::GetService<remote::IFirebaseRemoteConfigService>();
    if (!remote) return;
    if (remote->IsRemoteConfigLoaded()) {
        ApplyControlsType(remote::RemoteValue(remote->RemoteConfig(), ControlsTypeKey));
        return;
    }
    // Subscribes before fetching, so a fetch that finishes at once is still noticed.
    remoteLoaded_ = remote->RemoteConfigLoadingSucceeded() += [this](const remote::RemoteConfigTable& table) {
        remoteLoaded_.Reset();
        ApplyControlsType(remote::RemoteValue(table, ControlsTypeKey));
    };
    remote->FetchRemoteConfig();
}

void SwipeListener::ApplyControlsType(const std::string& value) {
    if (auto type = ParseControlsType(value)) _swipeControlsType = *type;
}

void SwipeListener::OnFrame() {
    const auto& input = GetEngine().GetInput();
    if (input.GetMouseButtonDown(0)) {
        InitSwipe();
        _waitForSwipe = true;
        if (input.GetMouseButton(0)) CheckSwipe();
    } else if (_waitForSwipe && input.GetMouseButton(0)) {
        CheckSwipe();
    }
    // A completed swipe has cleared _waitForSwipe, so releasing after it raises no cancel.
    if (!_continuousDetection && input.GetMouseButtonUp(0) && _waitForSwipe) OnSwipeCancelled.Raise();
}

void SwipeListener::CheckSwipe() {
    const Vector3 position = GetEngine().GetInput().MousePosition();
    _offset = position - _swipeStartPoint;
    if (_offset.Magnitude() < _minMoveDistance) return;
    if (_directions)
        if (auto name = _directions->GetSwipeId(_offset, _swipeControlsType)) OnSwipe.Raise(*name);
    // Outside continuous detection a press gets one attempt, even if no direction matched.
    // Continuous detection stays armed and measures the next swipe from the current position.
    if (!_continuousDetection) _waitForSwipe = false;
    InitSwipe();
}

}  // namespace velmora::game
