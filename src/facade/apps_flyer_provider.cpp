#include "facade/apps_flyer_provider.h"

namespace velmora::facade {

void AppsFlyerProvider::Initialize(const std::string& appId, const std::string& devKey) {
    appId_ = appId;
    devKey_ = devKey;
    initialized_ = true;
}

void AppsFlyerProvider::DeliverConversionData(ConversionData data) {
    conversionData_ = std::move(data);
    ReceivedConversionData.Raise();
}

}  // namespace velmora::facade
