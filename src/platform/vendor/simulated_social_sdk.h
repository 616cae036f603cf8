/*
 * Holds the settings, recorded calls and read accessors of an in-memory social SDK. The caller
 * chooses whether and when initialization completes, drives the interface methods, then reads back
 * what was stored. The container accessors return references to the live members, so later calls
 * show through them.
 */
#pragma once
// A stand-in for the social SDK: initialization completes after a delay (or
// never), and everything it is told is recorded.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <velmora/platform/vendor/simulated_delivery.h>
#include <velmora/platform/vendor/social_sdk.h>

namespace velmora::platform::vendor {

struct SimulatedSocialSettings {
    bool initCompletes = true;
    double initDelay = 0.2;  // seconds of real time
    CallbackThread callbackThread = CallbackThread::Main;
};

class SimulatedSocialSdk final : public ISocialSdk {
public:
    struct AppEvent {
        std::string name;
        std::map<std::string, std::string> parameters;
        bool whileInitialized;  // the SDK was up when it came
    };
    struct Purchase {
        double amount;
        std::string currency;
        bool whileInitialized;
    };

    explicit SimulatedSocialSdk(SimulatedSocialSettings settings = {});

    void Init(const std::string& appId, const std::string& locale, std::function<void()> completed) override;
    bool IsInitialized() const override { return initialized_; }
    void SetDataProcessingOptions(const std::vector<std::string>& options) override;
    void SetAdvertiserTrackingEnabled(bool enabled) override;
    void LogAppEvent(const std::string& name, const std::map<std::string, std::string>& parameters) override;
    void LogPurchase(double amount, const std::string& currency) override;

    // Init reads initCompletes and initDelay at each call, so changes made here affect the next
    // Init. callbackThread is copied to the delivery object in the constructor; later changes go
    // through Delivery().SetThread.
    SimulatedSocialSettings& Settings() { return settings_; }
    SimulatedDelivery& Delivery() { return delivery_; }
    const std::vector<std::string>& Calls() const { return calls_; }
    const std::string& AppId() const { return appId_; }
    const std::string& Locale() const { return locale_; }
    int InitCalls() const { return initCalls_; }
    // Each call of SetDataProcessingOptions, in order.
    const std::vector<std::vector<std::string>>& DataProcessingOptions() const { return options_; }
    // Empty until SetAdvertiserTrackingEnabled is called, which keeps "never told" apart from
    // "told false".
    std::optional<bool> AdvertiserTracking() const { return tracking_; }
    const std::vector<AppEvent>& AppEvents() const { return events_; }
    const std::vector<Purchase>& Purchases() const { return purchases_; }

private:
    SimulatedSocialSettings settings_;
    std::vector<std::string> calls_;
    std::string appId_, locale_;
    int initCalls_ = 0;
    // Set by the scheduled apply step and never reset, so a second Init leaves it true.
    bool initialized_ = false;
    std::vector<std::vector<std::string>> options_;
    std::optional<bool> tracking_;
    std::vector<AppEvent> events_;
    std::vector<Purchase> purchases_;
    // Members are destroyed in reverse order of declaration, so pending callbacks that capture
    // this are dropped while initialized_ still exists.
    SimulatedDelivery delivery_;  // last: pending callbacks go first
};

}  // namespace velmora::platform::vendor
