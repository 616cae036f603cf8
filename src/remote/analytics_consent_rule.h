#pragma once
// Follows the player's Analytics consent for a vendor collection switch:
// the current status is applied at start (Granted: on, Denied: off,
// Unknown: left as it is), and every later change of Analytics to Granted or
// Denied switches it again. Changes of other types are ignored. The
// subscription is released by Stop() and with the object. Main thread.
#include <functional>

#include <velmora/support/event.h>

namespace velmora::remote {

class AnalyticsConsentRule {
public:
    using Switch = std::function<void(bool collect)>;

    // False (and nothing applied) when no consent service is registered.
    bool Start(Switch collectionSwitch);
    void Stop();
    bool IsFollowing() const { return following_; }

private:
    ScopedSubscription subscription_;
    bool following_ = false;
};

}  // namespace velmora::remote
