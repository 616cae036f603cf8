#pragma once
// House-ad units and the records that travel with a shown ad.
#include <cstdint>
#include <string>

namespace velmora::crosspromo {

enum class AdUnit : std::int32_t { EmbeddedSquare = 0, Banner = 1, Interstitial = 2, Rewarded = 3 };

enum class EmbeddedSquareBehaviourOnClick : std::int32_t { DoNothing = 0, ShowNextVideo = 1, Hide = 2 };

// "EmbeddedSquare", "Banner", ...; the number for a value outside the enumeration.
std::string AdUnitName(AdUnit unit);
bool IsValidAdUnit(AdUnit unit);

// Accompanies a created ad to its impression and click; copied by value.
struct DisplayedAdInfo {
    std::string placementIdentifier;
    std::string creationId;
    std::string promotedAppId;
    std::string promotedAppName;
    std::string clickTrackingUrl;
    std::string impressionTrackingUrl;
    std::string promotedMediaType;
    std::string appStoreProductPageId;
    std::string alternativeClickUrl;

    friend bool operator==(const DisplayedAdInfo&, const DisplayedAdInfo&) = default;
};

// What the ad filter is asked about.
struct AdFilterArgs {
    std::string bundleId;
    std::string numericId;
    std::string advertisingIdentifier;
    std::string idfv;
    std::string name;
};

}  // namespace velmora::crosspromo
