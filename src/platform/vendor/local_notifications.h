#pragma once
// The platform's local-notification scheduler: channels and one-shot
// notifications at a time.
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace velmora::platform::vendor {

struct NotificationChannel {
    std::string id;
    std::string name;
    int importance = 4;  // the platform's high importance
    std::string description;
};

struct ScheduledNotification {
    int id = 0;
    std::string channelId;
    std::string title;
    std::string text;
    std::string smallIcon;
    std::string largeIcon;
    std::chrono::system_clock::time_point fireTime;
};

class ILocalNotificationScheduler {
public:
    virtual ~ILocalNotificationScheduler() = default;
    virtual void RegisterChannel(const NotificationChannel& channel) = 0;
    // Returns the notification's id.
    virtual int SendNotification(ScheduledNotification notification) = 0;
    virtual void CancelNotification(int id) = 0;
    virtual std::vector<ScheduledNotification> Pending() const = 0;
    virtual std::chrono::system_clock::time_point Now() const = 0;
};

}  // namespace velmora::platform::vendor
