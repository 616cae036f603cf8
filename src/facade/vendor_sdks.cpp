/*
 * Keeps one process-wide slot per SDK role and hands out whatever it holds. A getter that finds
 * its slot empty fills it with the simulated SDK, so later calls share that instance until Install
 * or the test reset replaces it.
 */
#include <velmora/facade/vendor_sdks.h>
#include <velmora/facade/vendor_sdks_testing.h>

#include <velmora/platform/vendor/simulated_ad_mediation_sdk.h>
#include <velmora/platform/vendor/simulated_attribution_sdk.h>
#include <velmora/platform/vendor/simulated_local_notifications.h>
#include <velmora/platform/vendor/simulated_social_sdk.h>

namespace velmora::facade {
namespace {

namespace vendor = platform::vendor;

struct Installed {
    std::shared_ptr<vendor::IAdMediationSdk> adMediation;
    std::shared_ptr<vendor::IAttributionSdk> attribution;
    std::shared_ptr<vendor::ISocialSdk> social;
    std::shared_ptr<vendor::ILocalNotificationScheduler> notifications;
};

// The function-local static is built on the first call, so use during another file's static
// initialisation still finds valid slots.
Installed& Slots() {
    static Installed installed;
    return installed;
}

}  // namespace

std::shared_ptr<vendor::IAdMediationSdk> VendorSdks::AdMediation() {
    // The slot is taken by reference so that the SDK created here is stored and not just returned.
    auto& slot = Slots().adMediation;
    if (!slot) slot = std::make_shared<vendor::SimulatedAdMediationSdk>();
    return slot;
}
std::shared_ptr<vendor::IAttributionSdk> VendorSdks::Attribution() {
    auto& slot = Slots().attribution;
    if (!slot) slot = std::make_shared<vendor::SimulatedAttributionSdk>();
    return slot;
}
std::shared_ptr<vendor::ISocialSdk> VendorSdks::Social() {
    auto& slot = Slots().social;
    if (!slot) slot = std::make_shared<vendor::SimulatedSocialSdk>();
    return slot;
}
std::shared_ptr<vendor::ILocalNotificationScheduler> VendorSdks::Notifications() {
    auto& slot = Slots().notifications;
    if (!slot) slot = std::make_shared<vendor::SimulatedLocalNotificationScheduler>();
    return slot;
}

// Callers that already hold the previous SDK keep it alive and go on using it, so install before
// the first getter call. Installing null empties the slot, and the next getter creates a simulated
// SDK.
void VendorSdks::Install(std::shared_ptr<vendor::IAdMediationSdk> sdk) { Slots().adMediation = std::move(sdk); }
void VendorSdks::Install(std::shared_ptr<vendor::IAttributionSdk> sdk) { Slots().attribution = std::move(sdk); }
void VendorSdks::Install(std::shared_ptr<vendor::ISocialSdk> sdk) { Slots().social = std::move(sdk); }
void VendorSdks::Install(std::shared_ptr<vendor::ILocalNotificationScheduler> scheduler) {
    Slots().notifications = std::move(scheduler);
}

void ResetVendorSdksForTests() { Slots() = {}; }

}  // namespace velmora::facade
