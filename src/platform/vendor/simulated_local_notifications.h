#pragma once
// A stand-in for the platform's local-notification scheduler: channels, a
// pending list with cancel, and a clock the test sets. A notification whose
// time has come leaves the pending list and is kept as delivered; nothing
// is shown.
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <velmora/platform/vendor/local_notifications.h>

namespace velmora::platform::vendor {

class SimulatedLocalNotificationScheduler final : public ILocalNotificationScheduler {
public:
    using Clock = std::chrono::system_clock;
    explicit SimulatedLocalNotificationScheduler(Clock::time_point now = Clock::time_point(std::chrono::hours(24 * 365 *
                                                                                                              50)));

    void RegisterChannel(const NotificationChannel& channel) override;
    // Refused (returns 0) for a channel that was never registered.
    int SendNotification(ScheduledNotification notification) override;
    void CancelNotification(int id) override;
    std::vector<ScheduledNotification> Pending() const override;
    Clock::time_point Now() const override;

    // Moves the clock; notifications that fall due are delivered.
    void SetNow(Clock::time_point now);
    void Advance(Clock::duration by) { SetNow(Now() + by); }
    std::vector<NotificationChannel> Channels() const;
    std::vector<ScheduledNotification> Delivered() const;
    std::vector<std::string> Calls() const;

private:
    void DeliverDue();
    mutable std::mutex m_;
    Clock::time_point now_;
    std::map<std::string, NotificationChannel> channels_;
    std::vector<ScheduledNotification> pending_;
    std::vector<ScheduledNotification> delivered_;
    std::vector<std::string> calls_;
    int nextId_ = 1;
};

}  // namespace velmora::platform::vendor
