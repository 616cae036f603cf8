#pragma once
// The attribution provider: starts the attribution SDK, records where the
// player came from ("ad_network" and "campaign" user properties, the
// preference "Orbis_ad_source") and tells the facade when the conversion
// data arrived, failed or timed out (10 seconds of real time).
//
// The conversion signal may come twice (a time-out, then late data; a
// failure, then data); each raises ReceivedConversionData again.
//
// Main thread. The SDK's callbacks are posted to the main thread when they
// arrive elsewhere and dropped once this component is gone.
#include <map>
#include <memory>
#include <string>

#include <velmora/platform/engine/scene_object.h>
#include <velmora/support/event.h>

namespace velmora::platform::vendor {
class IAttributionSdk;
}

namespace velmora::facade {

// The parsed conversion data: text values as they are, other JSON values
// (numbers, booleans, objects) as their JSON text; null values are left out.
using ConversionData = std::map<std::string, std::string>;

class AppsFlyerProvider : public platform::engine::Behaviour {
public:
    static constexpr const char* kAdSourceKey = "Orbis_ad_source";
    static constexpr double kConversionTimeoutSeconds = 10.0;

    // Starts the SDK with the local "AppsFlyer_appId" and "AppsFlyer_devKey".
    void Initialize(const std::string& appId, const std::string& devKey);
    bool IsInitialized() const { return initialized_; }
    const std::string& AppId() const { return appId_; }
    const std::string& DevKey() const { return devKey_; }

    // True once conversion data arrived, failed or timed out; never reset.
    bool HasConversionData() const { return hasConversionData_; }
    // Empty until data arrives, and empty when the data could not be parsed.
    const ConversionData& GetConversionData() const { return conversionData_; }
    Event<> ReceivedConversionData;

    // The SDK's callbacks (main thread).
    void onConversionDataSuccess(const std::string& conversionData);
    void onConversionDataFail(const std::string& error);
    void onAppOpenAttribution(const std::string& attributionData);
    void onAppOpenAttributionFailure(const std::string& error);
    void onInviteLinkGenerated(const std::string& link);
    void onInviteLinkGeneratedFailure(const std::string& error);
    void onOpenStoreLinkGenerated(const std::string& link);

    // Raises ReceivedConversionData.
    virtual void OnReceivedConversionData();

    // Pass-throughs to the SDK.
    void AttributeAndOpenStore(const std::string& appId, const std::string& campaign,
                               const std::map<std::string, std::string>& parameters);
    void SetUninstallToken(const std::string& token);

    // The module versions and the mediation SDK's plug-in version, handed to
    // the SDK after every successful registry start-up.
    void SendAdditionalData();
    // What SendAdditionalData sends.
    static std::map<std::string, std::string> AdditionalData();
    // A module's entry in the version table cut at the first "/", or "".
    static std::string ModuleVersion(const std::string& module);

protected:
    void OnDestroyed() override;

private:
    Routine ConversionTimeout();

    std::shared_ptr<platform::vendor::IAttributionSdk> sdk_;
    bool initialized_ = false;
    bool hasConversionData_ = false;
    std::string appId_, devKey_;
    ConversionData conversionData_;
    std::vector<ScopedSubscription> subscriptions_;
};

}  // namespace velmora::facade
