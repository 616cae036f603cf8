/*
 * Plain structs tie C++ members to the JSON names of a queue request and its answer. Each has a
 * static Describe that registers its members with a JsonTypeDescriptor, and As gives the JSON name
 * where it differs from the member's. QueuePayload is the request and stands alone; QueueResponse
 * is the root of the answer and nests ad units, then lists of elements, then the assets of each
 * element. A member missing from its Describe would not be mapped, so the two must change
 * together.
 */
#pragma once
// The house-ad queue request and answer, shaped as the publisher's queue
// service speaks them, for the mapper benchmark and the mapper fuzzer.
#include <optional>
#include <string>
#include <vector>

#include <velmora/serialization/json_serializer.h>

namespace queue_shapes {

using namespace velmora::serialization;

struct BannerAssets {
    std::string standardBannerUrl;
    std::string ipadBannerUrl;
    static void Describe(JsonTypeDescriptor<BannerAssets>& d) {
        d.Field("standardBannerUrl", &BannerAssets::standardBannerUrl).As("standard");
        d.Field("ipadBannerUrl", &BannerAssets::ipadBannerUrl).As("ipad");
    }
};
struct HtmlVideoAssets {
    std::string htmlUrl;
    std::string videoUrl;
    static void Describe(JsonTypeDescriptor<HtmlVideoAssets>& d) {
        d.Field("htmlUrl", &HtmlVideoAssets::htmlUrl).As("html");
        d.Field("videoUrl", &HtmlVideoAssets::videoUrl).As("video");
    }
};

// Banner and HTML/video elements differ only in their assets, so the shared members are described
// once and the assets type is the parameter.
template <class Assets>
struct Element {
    std::string appId;
    std::string appStoreProductPageId;
    std::string alternativeClickUrl;
    std::string appName;
    std::string clickUrl;
    std::string impressionUrl;
    std::string mediaType;
    Assets assets;
    // Inside the template, Element means the current instantiation, so Element<BannerAssets> gets
    // its own descriptor.
    static void Describe(JsonTypeDescriptor<Element>& d) {
        d.Field("appId", &Element::appId).As("app_id");
        d.Field("appStoreProductPageId", &Element::appStoreProductPageId).As("app_store_product_page_id");
        d.Field("alternativeClickUrl", &Element::alternativeClickUrl).As("alternative_click_url");
        d.Field("appName", &Element::appName).As("app_name");
        d.Field("clickUrl", &Element::clickUrl).As("click_url");
        d.Field("impressionUrl", &Element::impressionUrl).As("impression_url");
        // The JSON name is app_type, not the media_type that the pattern of the other members
        // would suggest.
        d.Field("mediaType", &Element::mediaType).As("app_type");
        d.Field("assets", &Element::assets);
    }
};

struct QueueAdUnits {
    std::vector<Element<BannerAssets>> banners;
    std::vector<Element<HtmlVideoAssets>> interstitials;
    std::vector<Element<HtmlVideoAssets>> rewarded;
    std::vector<Element<HtmlVideoAssets>> embeddedSquares;
    static void Describe(JsonTypeDescriptor<QueueAdUnits>& d) {
        d.Field("banners", &QueueAdUnits::banners).As("banner");
        d.Field("interstitials", &QueueAdUnits::interstitials).As("interstitial");
        d.Field("rewarded", &QueueAdUnits::rewarded).As("rewarded");
        // This "video" is a list of elements; the "video" inside HtmlVideoAssets is a single URL.
        d.Field("embeddedSquares", &QueueAdUnits::embeddedSquares).As("video");
    }
};

// For example, {"app":"a","ad_units":{"banner":[{"assets":{"ipad":"u"}}]}} puts "a" in appId and
// "u" in queueAdUnits.banners[0].assets.ipadBannerUrl.
struct QueueResponse {
    std::string appId;
    QueueAdUnits queueAdUnits;
    static void Describe(JsonTypeDescriptor<QueueResponse>& d) {
        d.Field("appId", &QueueResponse::appId).As("app");
        d.Field("queueAdUnits", &QueueResponse::queueAdUnits).As("ad_units");
    }
};

struct QueuePayload {
    std::string idfa;
    // Optional, so a missing value stays distinct from an empty string, which the plain string
    // members cannot express.
    std::optional<std::string> idfv;
    std::string appId;
    std::string regionCode;
    std::string deviceLanguage;
    std::vector<std::string> adUnits;
    static void Describe(JsonTypeDescriptor<QueuePayload>& d) {
        d.Field("idfa", &QueuePayload::idfa);
        d.Field("idfv", &QueuePayload::idfv);
        // The request says "app_id" where the answer's root says "app".
        d.Field("appId", &QueuePayload::appId).As("app_id");
        d.Field("regionCode", &QueuePayload::regionCode).As("device_region");
        d.Field("deviceLanguage", &QueuePayload::deviceLanguage).As("device_language");
        // In the request "ad_units" is a list of strings; in the answer the same name holds an
        // object with four lists.
        d.Field("adUnits", &QueuePayload::adUnits).As("ad_units");
    }
};

}  // namespace queue_shapes
