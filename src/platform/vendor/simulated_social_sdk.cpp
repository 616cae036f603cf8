/*
 * Records each SDK call in memory and imitates initialization through the delayed delivery object.
 * Init schedules the change of initialized_, while events and purchases are accepted at any time
 * and stamped with that flag.
 */
#include <velmora/platform/vendor/simulated_social_sdk.h>

#include <velmora/platform/engine/console.h>

namespace velmora::platform::vendor {

SimulatedSocialSdk::SimulatedSocialSdk(SimulatedSocialSettings settings) : settings_(std::move(settings)) {
    delivery_.SetThread(settings_.callbackThread);
    engine::debug::Log("SimulatedSocialSdk :: simulated social SDK, nothing leaves the device");
}

void SimulatedSocialSdk::Init(const std::string& appId, const std::string& locale, std::function<void()> completed) {
    ++initCalls_;
    appId_ = appId;
    locale_ = locale;
    calls_.push_back("Init(" + appId + "," + locale + ")");
    // The call is already counted and recorded here, but completed never runs on this path.
    if (!settings_.initCompletes || appId.empty()) return;
    // The flag is set in the apply step on the main thread, before completed is handed to the
    // delivery thread, so the callback finds IsInitialized() true.
    delivery_.Schedule(
        settings_.initDelay, [this] { initialized_ = true; },
        [completed = std::move(completed)] {
            if (completed) completed();
        });
}

void SimulatedSocialSdk::SetDataProcessingOptions(const std::vector<std::string>& options) {
    options_.push_back(options);
    calls_.push_back("SetDataProcessingOptions(" + std::to_string(options.size()) + ")");
}

void SimulatedSocialSdk::SetAdvertiserTrackingEnabled(bool enabled) {
    tracking_ = enabled;
    calls_.push_back(std::string("SetAdvertiserTrackingEnabled(") + (enabled ? "true" : "false") + ")");
}

void SimulatedSocialSdk::LogAppEvent(const std::string& name, const std::map<std::string, std::string>& parameters) {
    calls_.push_back("LogAppEvent(" + name + ")");
    events_.push_back({name, parameters, initialized_});
}

void SimulatedSocialSdk::LogPurchase(double amount, const std::string& currency) {
    calls_.push_back("LogPurchase(" + currency + ")");
    purchases_.push_back({amount, currency, initialized_});
}

}  // namespace velmora::platform::vendor
