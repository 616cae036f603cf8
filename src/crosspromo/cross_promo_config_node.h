/*
 * Holds the cross-promotion settings with their defaults and describes them for JSON. Each
 * Describe ties a JSON key to a member, and the unit types build on one shared base. A new setting
 * needs both a member and a line in Describe, or it is not part of the description.
 */
#pragma once
// The "CrossPromo" node: the waterfall source to create, each unit's
// settings and the cap on parallel creative downloads.
#include <string>

#include <velmora/crosspromo/ad_unit.h>
#include <velmora/config/config_node.h>

namespace velmora::crosspromo {

// The strings are the spellings used in the configuration, so they must stay as they are even if
// an enumerator is renamed.
inline void DescribeJsonEnum(serialization::JsonEnumDescriptor<EmbeddedSquareBehaviourOnClick>& d) {
    d.Value(EmbeddedSquareBehaviourOnClick::DoNothing, "DoNothing")
        .Value(EmbeddedSquareBehaviourOnClick::ShowNextVideo, "ShowNextVideo")
        .Value(EmbeddedSquareBehaviourOnClick::Hide, "Hide");
}

// Settings common to all units; the initializers are the defaults of a newly made object.
struct AdUnitConfiguration {
    std::string defaultPlacementIdentifier = "default";
    int adsDownloadedInAdvance = 1;

    static void Describe(serialization::JsonTypeDescriptor<AdUnitConfiguration>& d) {
        // A .NET-style type name, "type, assembly", independent of the C++ name.
        d.Name("Velmora.CrossPromo.AdUnitConfiguration, CrossPromo");
        d.Field("defaultPlacementIdentifier", &AdUnitConfiguration::defaultPlacementIdentifier);
        d.Field("adsDownloadedInAdvance", &AdUnitConfiguration::adsDownloadedInAdvance);
    }
};

struct EmbeddedSquareAdUnitConfiguration : AdUnitConfiguration {
    // Set in the constructor because the member belongs to the base, whose own default is 1.
    EmbeddedSquareAdUnitConfiguration() { adsDownloadedInAdvance = 2; }
    EmbeddedSquareBehaviourOnClick behaviourOnClick = EmbeddedSquareBehaviourOnClick::ShowNextVideo;

    static void Describe(serialization::JsonTypeDescriptor<EmbeddedSquareAdUnitConfiguration>& d) {
        // Base refers to the parent's description, so only the added field is listed here.
        d.Name("Velmora.CrossPromo.EmbeddedSquareAdUnitConfiguration, CrossPromo").Base<AdUnitConfiguration>();
        d.Field("behaviourOnClick", &EmbeddedSquareAdUnitConfiguration::behaviourOnClick);
    }
};

// Defines a unit type with no settings of its own, so that each has its own type name. #Type turns
// the argument into text and the adjacent literals join: BannerAdUnitConfiguration gives
// "Velmora.CrossPromo.BannerAdUnitConfiguration, CrossPromo".
#define VELMORA_PLAIN_UNIT_CONFIGURATION(Type)                                              \
    struct Type : AdUnitConfiguration {                                                     \
        static void Describe(serialization::JsonTypeDescriptor<Type>& d) {                  \
            d.Name("Velmora.CrossPromo." #Type ", CrossPromo").Base<AdUnitConfiguration>(); \
        }                                                                                   \
    };
VELMORA_PLAIN_UNIT_CONFIGURATION(BannerAdUnitConfiguration)
VELMORA_PLAIN_UNIT_CONFIGURATION(InterstitialConfiguration)
VELMORA_PLAIN_UNIT_CONFIGURATION(RewardedConfiguration)
#undef VELMORA_PLAIN_UNIT_CONFIGURATION

class CrossPromoConfigNode : public config::ConfigNode {
public:
    // A static constant, so the key can be used without creating a node.
    static constexpr const char* NodeKey = "CrossPromo";
    std::string Key() const override { return NodeKey; }

    std::string waterfallsSource;
    EmbeddedSquareAdUnitConfiguration embeddedSquareConfiguration;
    BannerAdUnitConfiguration bannerConfiguration;
    InterstitialConfiguration interstitialConfiguration;
    RewardedConfiguration rewardedConfiguration;
    // Kept for another platform; never read here.
    std::string iosSchemaTranslationUrl = "https://cdn.quillon.com/crosspromo/ios-schema-translation.json";
    // Same as the download manager's initial cap.
    int maximumConcurrentDownloads = 3;

    // The unit's settings; nullptr for a value outside the enumeration.
    const AdUnitConfiguration* ForUnit(AdUnit unit) const;

    // The unit settings are nested objects, each read through the Describe of its own type.
    static void Describe(serialization::JsonTypeDescriptor<CrossPromoConfigNode>& d) {
        d.Name("Velmora.CrossPromo.CrossPromoConfigNode, CrossPromo").Base<config::ConfigNode>();
        d.Field("waterfallsSource", &CrossPromoConfigNode::waterfallsSource);
        d.Field("embeddedSquareConfiguration", &CrossPromoConfigNode::embeddedSquareConfiguration);
        d.Field("bannerConfiguration", &CrossPromoConfigNode::bannerConfiguration);
        d.Field("interstitialConfiguration", &CrossPromoConfigNode::interstitialConfiguration);
        d.Field("rewardedConfiguration", &CrossPromoConfigNode::rewardedConfiguration);
        d.Field("iosSchemaTranslationUrl", &CrossPromoConfigNode::iosSchemaTranslationUrl);
        d.Field("maximumConcurrentDownloads", &CrossPromoConfigNode::maximumConcurrentDownloads);
    }
};

}  // namespace velmora::crosspromo
