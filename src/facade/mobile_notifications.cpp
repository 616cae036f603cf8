/*
 * Schedules a short run of reminders as soon as its component wakes. Instance() creates the scene
 * object on demand, Awake claims the file-wide pointer and reschedules through the platform's
 * scheduler, and OnDestroyed gives the pointer up so that a later Instance() can start anew.
 */
#include <velmora/facade/mobile_notifications.h>

#include <chrono>

#include <velmora/facade/vendor_sdks.h>
#include <velmora/platform/engine/console.h>
#include <velmora/platform/engine/engine.h>
#include <velmora/platform/vendor/local_notifications.h>

namespace velmora::facade {
namespace {
MobileNotifications* instance = nullptr;
}

MobileNotifications* MobileNotifications::Current() {
    return instance && !instance->IsDestroyed() ? instance : nullptr;
}

MobileNotifications* MobileNotifications::Instance() {
    if (auto* live = Current()) return live;
    auto* engine = platform::engine::Engine::Instance();
    if (!engine) return nullptr;
    engine->CreateSceneObject(kObjectName)->AddComponent<MobileNotifications>();
    // Awake, not this function, fills the pointer, so the result is read back through Current().
    return Current();
}

void MobileNotifications::Awake() {
    if (Current() && Current() != this) {
        platform::engine::debug::LogWarning("There is already an instance of MobileNotifications.");
        GetEngine().Destroy(&GetSceneObject());
        return;
    }
    instance = this;
    if (!GetTransform().Parent()) GetEngine().KeepAcrossScenes(&GetSceneObject());
    InitializeNotifications();
}

void MobileNotifications::OnDestroyed() {
    // A rejected duplicate also ends here and must not clear the live instance's pointer.
    if (instance == this) instance = nullptr;
}

void MobileNotifications::InitializeNotifications() {
    namespace vendor = platform::vendor;
    auto scheduler = VendorSdks::Notifications();
    if (!scheduler) return;
    scheduler->RegisterChannel({kChannelId, kChannelName, kChannelImportance, kChannelDescription});
    for (const auto& pending : scheduler->Pending())
        if (pending.channelId == kChannelId) scheduler->CancelNotification(pending.id);
    scheduledIds_.clear();

    auto& random = GetEngine().GetRandom();
    std::vector<std::string> texts = dailyNotifications;
    const auto now = scheduler->Now();
    for (int hours : kHours) {
        if (texts.empty()) break;
        // The index is valid only with an exclusive upper bound: three texts allow 0, 1 or 2.
        const int pick = random.Range(0, static_cast<int>(texts.size()));
        vendor::ScheduledNotification notification;
        notification.channelId = kChannelId;
        notification.title = kTitle;
        notification.text = texts[static_cast<std::size_t>(pick)];
        notification.smallIcon = kSmallIcon;
        notification.largeIcon = kLargeIcon;
        notification.fireTime = now + std::chrono::hours(hours);
        // An id of 0 is not recorded, though its text is still used up below.
        if (int id = scheduler->SendNotification(std::move(notification))) scheduledIds_.push_back(id);
        // Removing the picked text keeps the reminders distinct; with fewer texts than hours the
        // loop ends early.
        texts.erase(texts.begin() + pick);
    }
}

}  // namespace velmora::facade
