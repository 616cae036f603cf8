/*
 * Maps plain C++ records to and from the JSON of the Fenn service: each struct lists its fields in
 * a static Describe, where As gives the key used on the wire. The waterfall source serializes a
 * QueuePayload and reads back a QueueResponse, which nests one list per ad unit, each element
 * holding its own kind of assets. The impression target serializes an EventPayload. The As keys
 * are the contract with the server, whatever the C++ members are called.
 */
#pragma once
// What crosses the wire with the Fenn service: the queue request and
// answer, the display event, and the signature records.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <velmora/crosspromo/waterfalls_source.h>
#include <velmora/serialization/json_type_description.h>

namespace velmora::crosspromo {

// Sent in place of a real identifier when there is none or consent is denied.
// FennImpressionTarget::DefaultIdfa holds the same text, so the two have to change together.
inline constexpr const char* kZeroAdvertisingId = "00000000-0000-0000-0000-000000000000";

struct QueuePayload {
    std::string idfa = kZeroAdvertisingId;
    std::optional<std::string> idfv;  // always null
    std::string appId;
    std::string regionCode;
    std::string deviceLanguage;
    // Filled from the query switches of the config node, in the order "banner", "video",
    // "interstitial", "rewarded". The request is not sent when the list would be empty.
    std::vector<std::string> adUnits;

    static void Describe(serialization::JsonTypeDescriptor<QueuePayload>& d) {
        d.Name("Velmora.CrossPromo.Fenn.QueuePayload, CrossPromo");
        d.Field("idfa", &QueuePayload::idfa).As("idfa");
        d.Field("idfv", &QueuePayload::idfv).As("idfv");
        d.Field("appId", &QueuePayload::appId).As("app_id");
        // The key is not the member name: regionCode goes out as "device_region", as a two-letter
        // code such as US.
        d.Field("regionCode", &QueuePayload::regionCode).As("device_region");
        d.Field("deviceLanguage", &QueuePayload::deviceLanguage).As("device_language");
        d.Field("adUnits", &QueuePayload::adUnits).As("ad_units");
    }
};

// Holds two addresses, of which ProcessQueueResponse uses one: the ipad address when the supported
// banner width is above 700, so 728 picks it, while 320 or exactly 700 picks the standard one.
struct BannerAssetCollection {
    std::string standardBannerUrl;
    std::string ipadBannerUrl;
    static void Describe(serialization::JsonTypeDescriptor<BannerAssetCollection>& d) {
        d.Name("Velmora.CrossPromo.Fenn.BannerAssetCollection, CrossPromo");
        d.Field("standardBannerUrl", &BannerAssetCollection::standardBannerUrl).As("standard");
        d.Field("ipadBannerUrl", &BannerAssetCollection::ipadBannerUrl).As("ipad");
    }
};

// No page address here, unlike the full-screen assets; the entry made from it has no host asset
// either.
struct EmbeddedSquareAssetCollection {
    std::string videoUrl;
    static void Describe(serialization::JsonTypeDescriptor<EmbeddedSquareAssetCollection>& d) {
        d.Name("Velmora.CrossPromo.Fenn.EmbeddedSquareAssetCollection, CrossPromo");
        d.Field("videoUrl", &EmbeddedSquareAssetCollection::videoUrl).As("video");
    }
};

// Both full-screen kinds need the same two addresses but separate type names. #Type turns the
// macro argument into text that joins its neighbours, so InterstitialAssetCollection is described
// as "Velmora.CrossPromo.Fenn.InterstitialAssetCollection, CrossPromo".
#define VELMORA_FENN_HTML_ASSETS(Type)                                     \
    struct Type {                                                          \
        std::string htmlUrl;                                               \
        std::string videoUrl;                                              \
        static void Describe(serialization::JsonTypeDescriptor<Type>& d) { \
            d.Name("Velmora.CrossPromo.Fenn." #Type ", CrossPromo");       \
            d.Field("htmlUrl", &Type::htmlUrl).As("html");                 \
            d.Field("videoUrl", &Type::videoUrl).As("video");              \
        }                                                                  \
    };
// Equal member names in both types let one generic converter in ProcessQueueResponse handle
// interstitial and rewarded elements.
VELMORA_FENN_HTML_ASSETS(InterstitialAssetCollection)
VELMORA_FENN_HTML_ASSETS(RewardedAssetCollection)
#undef VELMORA_FENN_HTML_ASSETS

// One queued ad of the answer; a missing "assets" object leaves `assets` null.
#define VELMORA_FENN_QUEUE_ELEMENT(Type, Assets)                                                            \
    struct Type {                                                                                           \
        std::string appId;                                                                                  \
        std::string appStoreProductPageId;                                                                  \
        std::string alternativeClickUrl;                                                                    \
        std::string appName;                                                                                \
        std::string clickUrl;                                                                               \
        std::string impressionUrl;                                                                          \
        std::string mediaType;                                                                              \
        std::shared_ptr<Assets> assets;                                                                     \
        static void Describe(serialization::JsonTypeDescriptor<Type>& d) {                                  \
            d.Name("Velmora.CrossPromo.Fenn." #Type ", CrossPromo");                                        \
            d.Field("appId", &Type::appId).As("app_id");                                                    \
            d.Field("appStoreProductPageId", &Type::appStoreProductPageId).As("app_store_product_page_id"); \
            d.Field("alternativeClickUrl", &Type::alternativeClickUrl).As("alternative_click_url");         \
            d.Field("appName", &Type::appName).As("app_name");                                              \
            d.Field("clickUrl", &Type::clickUrl).As("click_url");                                           \
            d.Field("impressionUrl", &Type::impressionUrl).As("impression_url");                            \
            d.Field("mediaType", &Type::mediaType).As("app_type");                                          \
            d.Field("assets", &Type::assets).As("assets");                                                  \
        }                                                                                                   \
    };
VELMORA_FENN_QUEUE_ELEMENT(BannerQueueResponseElement, BannerAssetCollection)
VELMORA_FENN_QUEUE_ELEMENT(EmbeddedSquareQueueResponseElement, EmbeddedSquareAssetCollection)
VELMORA_FENN_QUEUE_ELEMENT(InterstitialQueueResponseElement, InterstitialAssetCollection)
VELMORA_FENN_QUEUE_ELEMENT(RewardedQueueResponseElement, RewardedAssetCollection)
#undef VELMORA_FENN_QUEUE_ELEMENT

// Null elements of a list stay null; they are skipped.
struct QueueAdUnits {
    std::vector<std::shared_ptr<BannerQueueResponseElement>> banners;
    std::vector<std::shared_ptr<InterstitialQueueResponseElement>> interstitials;
    std::vector<std::shared_ptr<RewardedQueueResponseElement>> rewarded;
    std::vector<std::shared_ptr<EmbeddedSquareQueueResponseElement>> embeddedSquares;

    static void Describe(serialization::JsonTypeDescriptor<QueueAdUnits>& d) {
        d.Name("Velmora.CrossPromo.Fenn.QueueAdUnits, CrossPromo");
        // The keys are singular and match the unit names sent in the request's "ad_units" list.
        d.Field("banners", &QueueAdUnits::banners).As("banner");
        d.Field("interstitials", &QueueAdUnits::interstitials).As("interstitial");
        d.Field("rewarded", &QueueAdUnits::rewarded).As("rewarded");
        // Embedded squares travel as "video", the same word that asks for them; inside an
        // element's assets that word is the key of the clip's address instead.
        d.Field("embeddedSquares", &QueueAdUnits::embeddedSquares).As("video");
    }
};

// The outermost object of the answer. ProcessQueueResponse compares appId with the queried one and
// only warns on a difference, so the queue is used either way.
struct QueueResponse {
    std::string appId;
    // Null when the answer has no "ad_units" object; that is then treated like four empty lists.
    std::shared_ptr<QueueAdUnits> queueAdUnits;

    static void Describe(serialization::JsonTypeDescriptor<QueueResponse>& d) {
        d.Name("Velmora.CrossPromo.Fenn.QueueResponse, CrossPromo");
        d.Field("appId", &QueueResponse::appId).As("app");
        d.Field("queueAdUnits", &QueueResponse::queueAdUnits).As("ad_units");
    }
};

// The keys are "tracking_idfa" and "tracking_idfv" here but plain "idfa" and "idfv" in
// QueuePayload, so the queue request cannot share this base.
struct PayloadBase {
    std::string idfa = kZeroAdvertisingId;
    std::optional<std::string> idfv;  // always null
    std::string appId;

    static void Describe(serialization::JsonTypeDescriptor<PayloadBase>& d) {
        d.Name("Velmora.CrossPromo.Fenn.PayloadBase, CrossPromo");
        d.Field("idfa", &PayloadBase::idfa).As("tracking_idfa");
        d.Field("idfv", &PayloadBase::idfv).As("tracking_idfv");
        d.Field("appId", &PayloadBase::appId).As("app_id");
    }
};

// Describe lists only the added fields and names PayloadBase as base for the rest.
// ExecuteImpression fills everything but eventType and idfv, which keep their defaults.
struct EventPayload : PayloadBase {
    std::string eventType = "display";
    // Takes the result of FennPlacementName, not the unit names of the queue request.
    std::string adUnitType;
    std::string promotedAppName;
    std::string promotedAppId;
    std::string promotedAppType;
    std::string clickTrackingUrl;
    // Filled from the creation id of the displayed ad. For entries made by the waterfall source
    // that id is the image or video address.
    std::string assetUrl;

    static void Describe(serialization::JsonTypeDescriptor<EventPayload>& d) {
        d.Name("Velmora.CrossPromo.Fenn.EventPayload, CrossPromo").Base<PayloadBase>();
        d.Field("eventType", &EventPayload::eventType).As("event_type");
        d.Field("adUnitType", &EventPayload::adUnitType).As("placement_name");
        d.Field("promotedAppName", &EventPayload::promotedAppName).As("promoted_app_name");
        d.Field("promotedAppId", &EventPayload::promotedAppId).As("promoted_app_id");
        d.Field("promotedAppType", &EventPayload::promotedAppType).As("promoted_app_type");
        d.Field("clickTrackingUrl", &EventPayload::clickTrackingUrl).As("url");
        d.Field("assetUrl", &EventPayload::assetUrl).As("asset");
    }
};

// promotingAppId goes out as "source_app_id" here, while SignResponse reads it from "source_app";
// likewise "promoted_app_id" stands against "promoted_app".
struct SignRequest {
    std::string promotedAppId;
    std::string promotingAppId;
    std::string adUnit;
    std::string apiVersion = "2.1";
    std::uint16_t fidelityType = 0;

    static void Describe(serialization::JsonTypeDescriptor<SignRequest>& d) {
        d.Name("Velmora.CrossPromo.Fenn.SignRequest, CrossPromo");
        d.Field("promotedAppId", &SignRequest::promotedAppId).As("promoted_app_id");
        d.Field("promotingAppId", &SignRequest::promotingAppId).As("source_app_id");
        d.Field("adUnit", &SignRequest::adUnit).As("ad_unit");
        d.Field("apiVersion", &SignRequest::apiVersion).As("api_version");
        d.Field("fidelityType", &SignRequest::fidelityType).As("fidelity_type");
    }
};

// Serves two readers: the serializer fills the plain members, and callers that know only
// IAdSignature get copies through the overrides. A default-built object gives empty strings and
// zeros.
struct SignResponse final : IAdSignature {
    std::string promotedAppId;
    std::string promotingAppId;
    std::string nonce;
    std::string signature;
    std::uint16_t campaignId = 0;
    std::int64_t timestamp = 0;

    std::string Signature() const override { return signature; }
    std::string Nonce() const override { return nonce; }
    std::int64_t Timestamp() const override { return timestamp; }
    std::uint16_t CampaignId() const override { return campaignId; }
    std::string PromotedAppId() const override { return promotedAppId; }
    std::string PromotingAppId() const override { return promotingAppId; }

    static void Describe(serialization::JsonTypeDescriptor<SignResponse>& d) {
        d.Name("Velmora.CrossPromo.Fenn.SignResponse, CrossPromo").Implements<IAdSignature>().Unchecked();
        d.Field("promotedAppId", &SignResponse::promotedAppId).As("promoted_app");
        d.Field("promotingAppId", &SignResponse::promotingAppId).As("source_app");
        d.Field("nonce", &SignResponse::nonce).As("nonce");
        d.Field("signature", &SignResponse::signature).As("signature");
        d.Field("campaignId", &SignResponse::campaignId).As("campaign_id");
        d.Field("timestamp", &SignResponse::timestamp).As("timestamp");
    }
};

}  // namespace velmora::crosspromo
