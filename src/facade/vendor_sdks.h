#pragma once
// The vendor SDKs the facade drives, by role. A build installs the real
// ones at start-up; until then (and in this build) each role is served by
// its simulated SDK, created on first use. Main thread.
#include <memory>

#include <velmora/platform/vendor/ad_mediation_sdk.h>
#include <velmora/platform/vendor/attribution_sdk.h>
#include <velmora/platform/vendor/local_notifications.h>
#include <velmora/platform/vendor/social_sdk.h>

namespace velmora::facade {

class VendorSdks {
public:
    static std::shared_ptr<platform::vendor::IAdMediationSdk> AdMediation();
    static std::shared_ptr<platform::vendor::IAttributionSdk> Attribution();
    static std::shared_ptr<platform::vendor::ISocialSdk> Social();
    static std::shared_ptr<platform::vendor::ILocalNotificationScheduler> Notifications();

    static void Install(std::shared_ptr<platform::vendor::IAdMediationSdk> sdk);
    static void Install(std::shared_ptr<platform::vendor::IAttributionSdk> sdk);
    static void Install(std::shared_ptr<platform::vendor::ISocialSdk> sdk);
    static void Install(std::shared_ptr<platform::vendor::ILocalNotificationScheduler> scheduler);
};

}  // namespace velmora::facade
