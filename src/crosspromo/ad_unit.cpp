/*
 * Range check and text names for ad units, whose type can also hold unlisted numbers.
 */
#include <velmora/crosspromo/ad_unit.h>

namespace velmora::crosspromo {

bool IsValidAdUnit(AdUnit unit) {
    const auto v = static_cast<std::int32_t>(unit);
    // The bounds are the first and last enumerators, so a new unit must extend them.
    return v >= 0 && v <= 3;
}

std::string AdUnitName(AdUnit unit) {
    switch (unit) {
        case AdUnit::EmbeddedSquare: return "EmbeddedSquare";
        case AdUnit::Banner: return "Banner";
        case AdUnit::Interstitial: return "Interstitial";
        case AdUnit::Rewarded: return "Rewarded";
    }
    return std::to_string(static_cast<std::int32_t>(unit));
}

}  // namespace velmora::crosspromo
