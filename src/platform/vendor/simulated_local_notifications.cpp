/*
 * Keeps notification channels, pending notifications and delivered ones in memory, and compares
 * fire times with a stored clock value. Time moves only when SetNow is called, so nothing falls
 * due by waiting. Sending and moving the clock both end in DeliverDue, which moves due entries
 * from the pending list to the delivered one.
 */
#include <velmora/platform/vendor/simulated_local_notifications.h>

#include <algorithm>

#include <velmora/platform/engine/console.h>

namespace velmora::platform::vendor {

SimulatedLocalNotificationScheduler::SimulatedLocalNotificationScheduler(Clock::time_point now) : now_(now) {
    engine::debug::Log("SimulatedLocalNotificationScheduler :: simulated notification scheduler, nothing is shown");
}

void SimulatedLocalNotificationScheduler::RegisterChannel(const NotificationChannel& channel) {
    std::lock_guard lock(m_);
    channels_[channel.id] = channel;
    calls_.push_back("RegisterChannel(" + channel.id + ")");
}

int SimulatedLocalNotificationScheduler::SendNotification(ScheduledNotification notification) {
    std::lock_guard lock(m_);
    calls_.push_back("SendNotification(" + notification.channelId + "," + notification.title + ")");
    // The call is logged before this check, so a refused notification still appears in Calls(),
    // but it uses up no id.
    if (!channels_.count(notification.channelId)) return 0;
    notification.id = nextId_++;
    pending_.push_back(notification);
    // A fire time at or before now_ is delivered within this call, so the returned id may no
    // longer be pending.
    DeliverDue();
    return notification.id;
}

void SimulatedLocalNotificationScheduler::CancelNotification(int id) {
    std::lock_guard lock(m_);
    calls_.push_back("CancelNotification(" + std::to_string(id) + ")");
    std::erase_if(pending_, [id](const ScheduledNotification& n) { return n.id == id; });
}

std::vector<ScheduledNotification> SimulatedLocalNotificationScheduler::Pending() const {
    std::lock_guard lock(m_);
    return pending_;
}

SimulatedLocalNotificationScheduler::Clock::time_point SimulatedLocalNotificationScheduler::Now() const {
    std::lock_guard lock(m_);
    return now_;
}

void SimulatedLocalNotificationScheduler::SetNow(Clock::time_point now) {
    std::lock_guard lock(m_);
    now_ = now;
    DeliverDue();
}

// Takes no lock, because m_ is not recursive and the callers already hold it. The stable sort
// keeps send order among equal fire times, and the loop can stop at the first later one: at now_
// 10, fire times 12, 5 and 10 deliver 5, then 10, and leave 12.
void SimulatedLocalNotificationScheduler::DeliverDue() {
    std::stable_sort(pending_.begin(), pending_.end(),
                     [](const auto& a, const auto& b) { return a.fireTime < b.fireTime; });
    while (!pending_.empty() && pending_.front().fireTime <= now_) {
        delivered_.push_back(pending_.front());
        pending_.erase(pending_.begin());
    }
}

std::vector<NotificationChannel> SimulatedLocalNotificationScheduler::Channels() const {
    std::lock_guard lock(m_);
    std::vector<NotificationChannel> out;
    for (const auto& [id, c] : channels_) out.push_back(c);
    return out;
}

std::vector<ScheduledNotification> SimulatedLocalNotificationScheduler::Delivered() const {
    std::lock_guard lock(m_);
    return delivered_;
}

std::vector<std::string> SimulatedLocalNotificationScheduler::Calls() const {
    std::lock_guard lock(m_);
    return calls_;
}

}  // namespace velmora::platform::vendor
