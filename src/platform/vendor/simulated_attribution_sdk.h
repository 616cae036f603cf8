#pragma once
// A stand-in for the install-attribution SDK: records its calls and revenue
// reports and answers StartSdk() with the conversion outcome the settings
// choose. No network.
#include <map>
#include <string>
#include <vector>

#include <velmora/platform/vendor/attribution_sdk.h>
#include <velmora/platform/vendor/simulated_delivery.h>

namespace velmora::platform::vendor {

struct SimulatedAttributionSettings {
    enum class Conversion {
        Organic,        // {"af_status": "Organic", ...}
        NonOrganic,     // {"af_status": "Non-organic", "media_source": ..., "campaign": ...}
        Malformed,      // text that is no JSON
        NonTextStatus,  // {"af_status": 3, ...}
        Failure,        // the failure callback
        Silence,        // no answer at all
    };
    Conversion conversion = Conversion::Organic;
    double conversionDelay = 0.5;  // seconds of real time after StartSdk (large: late data)
    std::string mediaSource = "sim_network";
    std::string campaign = "sim_campaign";
    std::string failure = "simulated failure";
    std::string deviceId = "1700000000000-1234567890123456789";
    CallbackThread callbackThread = CallbackThread::Main;
};

class SimulatedAttributionSdk final : public IAttributionSdk {
public:
    explicit SimulatedAttributionSdk(SimulatedAttributionSettings settings = {});

    void InitSdk(const std::string& devKey, const std::string& appId, const std::string& callbackReceiver) override;
    void SetCustomerUserId(const std::string& userId) override;
    void StartSdk() override;
    void StartAdRevenueModule() override;
    void SetAdditionalData(const std::map<std::string, std::string>& data) override;
    std::string DeviceId() const override { return settings_.deviceId; }
    void LogAdRevenue(const AdRevenueReport& report) override;
    void AttributeAndOpenStore(const std::string& appId, const std::string& campaign,
                               const std::map<std::string, std::string>& parameters) override;
    void SetUninstallToken(const std::string& token) override;
    std::string MediationNetworkCode() const override { return "ironsource"; }

    SimulatedAttributionSettings& Settings() { return settings_; }
    SimulatedDelivery& Delivery() { return delivery_; }
    // The latest kRecentLogMost calls and revenue reports at most.
    const std::vector<std::string>& Calls() const { return calls_; }
    const std::vector<AdRevenueReport>& RevenueReports() const { return revenue_; }
    const std::map<std::string, std::string>& AdditionalData() const { return additional_; }
    const std::string& DevKey() const { return devKey_; }
    const std::string& AppId() const { return appId_; }
    const std::string& CallbackReceiver() const { return receiver_; }
    const std::string& CustomerUserId() const { return customerUserId_; }
    bool IsStarted() const { return started_; }
    bool IsAdRevenueModuleStarted() const { return adRevenueModule_; }
    // The conversion JSON text the settings give (what a success carries).
    std::string ConversionText() const;

private:
    SimulatedAttributionSettings settings_;
    std::vector<std::string> calls_;
    std::vector<AdRevenueReport> revenue_;
    std::map<std::string, std::string> additional_;
    std::string devKey_, appId_, receiver_, customerUserId_;
    bool initialized_ = false;
    bool started_ = false;
    bool adRevenueModule_ = false;
    SimulatedDelivery delivery_;  // last: pending callbacks go first
};

}  // namespace velmora::platform::vendor
