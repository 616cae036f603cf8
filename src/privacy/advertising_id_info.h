#pragma once
// One answer of the advertising identifier lookup. Callers check IsSupported,
// then ErrorMessage, then use Id and ConsentStatus.
#include <string>

#include <velmora/privacy/consent_type.h>

namespace velmora::privacy {

struct AdvertisingIdInfo {
    bool IsSupported = false;
    std::string Id;
    privacy::ConsentStatus ConsentStatus = privacy::ConsentStatus::Unknown;
    std::string ErrorMessage;

    friend bool operator==(const AdvertisingIdInfo&, const AdvertisingIdInfo&) = default;
};

}  // namespace velmora::privacy
