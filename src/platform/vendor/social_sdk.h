#pragma once
// The social SDK: initialization, data-processing options, the
// advertiser-tracking flag, app events and purchases.
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace velmora::platform::vendor {

class ISocialSdk {
public:
    virtual ~ISocialSdk() = default;

    // `completed` runs once initialization is done (after the call returns).
    virtual void Init(const std::string& appId, const std::string& locale, std::function<void()> completed) = 0;
    virtual bool IsInitialized() const = 0;
    virtual void SetDataProcessingOptions(const std::vector<std::string>& options) = 0;
    virtual void SetAdvertiserTrackingEnabled(bool enabled) = 0;
    virtual void LogAppEvent(const std::string& name, const std::map<std::string, std::string>& parameters) = 0;
    virtual void LogPurchase(double amount, const std::string& currency) = 0;
};

}  // namespace velmora::platform::vendor
