#pragma once
// The install-attribution SDK as the attribution provider uses it, named by
// role. Conversion callbacks carry JSON text.
#include <map>
#include <string>

#include <velmora/support/event.h>

namespace velmora::platform::vendor {

struct AdRevenueReport {
    std::string adNetwork;
    std::string mediationNetwork;  // the SDK's code of the mediation SDK
    double revenue = 0;
    std::string currency;
    std::map<std::string, std::string> extra;
};

class IAttributionSdk {
public:
    virtual ~IAttributionSdk() = default;

    virtual void InitSdk(const std::string& devKey, const std::string& appId, const std::string& callbackReceiver) = 0;
    virtual void SetCustomerUserId(const std::string& userId) = 0;
    virtual void StartSdk() = 0;
    virtual void StartAdRevenueModule() = 0;
    virtual void SetAdditionalData(const std::map<std::string, std::string>& data) = 0;
    virtual std::string DeviceId() const = 0;
    virtual void LogAdRevenue(const AdRevenueReport& report) = 0;
    virtual void AttributeAndOpenStore(const std::string& appId, const std::string& campaign,
                                       const std::map<std::string, std::string>& parameters) = 0;
    virtual void SetUninstallToken(const std::string& token) = 0;
    // The SDK's code for the ad-mediation SDK in revenue reports.
    virtual std::string MediationNetworkCode() const = 0;

    Event<const std::string&> ConversionDataSuccess;  // JSON text
    Event<const std::string&> ConversionDataFail;     // error text
    Event<const std::string&> AppOpenAttribution;
    Event<const std::string&> AppOpenAttributionFailure;
};

}  // namespace velmora::platform::vendor
