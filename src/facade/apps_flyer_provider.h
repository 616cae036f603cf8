#pragma once
// The attribution provider as the facade drives it: started with the
// application id and developer key, it announces the conversion data once
// the attribution SDK delivers it.
//
// This is the minimal provider the facade's start-up needs: Initialize
// records the identifiers and DeliverConversionData stands in for the SDK's
// answer. The full provider (the attribution SDK, the 10-second time-out,
// "Orbis_ad_source", additional data, conversion-value reporters) replaces
// the bodies in apps_flyer_provider.cpp behind this interface. Main thread.
#include <map>
#include <optional>
#include <string>

#include "platform/engine/game_object.h"
#include "support/event.h"

namespace velmora::facade {

using ConversionData = std::map<std::string, std::string>;

class AppsFlyerProvider : public platform::engine::Behaviour {
public:
    void Initialize(const std::string& appId, const std::string& devKey);
    bool IsInitialized() const { return initialized_; }
    const std::string& AppId() const { return appId_; }
    const std::string& DevKey() const { return devKey_; }

    // The conversion data once received (also after a time-out, empty).
    const std::optional<ConversionData>& GetConversionData() const { return conversionData_; }
    bool HasConversionData() const { return conversionData_.has_value(); }

    // Stores the data and raises ReceivedConversionData.
    void DeliverConversionData(ConversionData data);

    Event<> ReceivedConversionData;

private:
    bool initialized_ = false;
    std::string appId_, devKey_;
    std::optional<ConversionData> conversionData_;
};

}  // namespace velmora::facade
