#pragma once
// The daily local notifications: three reminders 24, 48 and 72 hours from
// now, each with a different text picked with the engine's random
// generator, on the channel "taptussle_notifications".
//
// One instance per process on a persistent object: a second one warns and
// destroys its own object. Each start first cancels what is still pending
// on the channel, so restarts never pile reminders up.
//
// Main thread.
#include <string>
#include <vector>

#include <velmora/platform/engine/scene_object.h>

namespace velmora::facade {

class MobileNotifications : public platform::engine::Behaviour {
public:
    static constexpr const char* kObjectName = "MobileNotifications";
    static constexpr const char* kChannelId = "taptussle_notifications";
    static constexpr const char* kChannelName = "Tap Tussle! Channel";
    static constexpr int kChannelImportance = 4;
    static constexpr const char* kChannelDescription = "Generic notifications";
    static constexpr const char* kTitle = "Tap Tussle!";
    static constexpr const char* kSmallIcon = "icon_small";
    static constexpr const char* kLargeIcon = "icon_large";
    static constexpr int kHours[] = {24, 48, 72};

    std::vector<std::string> dailyNotifications = {
        "Time to train your skills. Come back and beat a few opponents! \xF0\x9F\x92\xAA",
        "Kick and punch! Come back and do some great combos!",
        "The opponents are looking for you. Come back and show them your power! \xF0\x9F\x91\x8A",
    };

    // The live instance; creates a persistent "MobileNotifications" object
    // when there is none (nullptr without an engine).
    static MobileNotifications* Instance();
    // The live instance or nullptr; never creates one.
    static MobileNotifications* Current();

    // Cancels the channel's pending notifications, then schedules the three.
    void InitializeNotifications();
    // The ids of the notifications scheduled by the last start.
    const std::vector<int>& ScheduledIds() const { return scheduledIds_; }

protected:
    void Awake() override;
    void OnDestroyed() override;

private:
    std::vector<int> scheduledIds_;
};

}  // namespace velmora::facade
