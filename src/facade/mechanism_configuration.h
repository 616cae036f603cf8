#pragma once
// layer-private: only this layer's sources include it; not installed.
// The wiring the interstitial and rewarded mechanisms share at start-up.
#include <functional>
#include <vector>

#include <velmora/platform/engine/scene_object.h>
#include <velmora/support/event.h>

namespace velmora::facade {

// Runs `apply` now when the remote table is loaded and after every later
// successful load, and `deinitialize` when the registry tears down; both on
// the main thread, and only while `owner` lives.
void FollowRemoteConfiguration(platform::engine::Component& owner, std::vector<ScopedSubscription>& subscriptions,
                               std::function<void()> apply, std::function<void()> deinitialize);

// Keeps the Clicked subscription of a house ad the mechanism let go of: a
// click still being resolved raises Clicked later. A token whose ad is gone
// is dropped.
void KeepPendingClick(std::vector<ScopedSubscription>& kept, ScopedSubscription click);

}  // namespace velmora::facade
