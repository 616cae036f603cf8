// Object mapper against nlohmann::json with hand-written to_json/from_json:
// reading a ~1 MiB queue answer into its classes, writing the queue request
// and an impression-sized record.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "queue_shapes.h"
#include <velmora/serialization/json_serializer.h>

namespace {

using namespace velmora::serialization;
using namespace queue_shapes;

// The default values are the test record itself: both impression benchmarks write a
// default-constructed object.
struct Impression {
    std::string eventType = "impression";
    std::string appId = "com.velmora.taptussle";
    std::string promotedAppId = "1234567890";
    std::string adUnit = "interstitial";
    std::string placement = "default";
    std::string creativeId = "https://cdn.example.test/creatives/interstitial/42/video.mp4";
    std::string sessionId = "6f1c2d3e-4b5a-6978-8695-a4b3c2d1e0f9";
    // Needs 64 bits, as the value is far above 4294967295, the largest unsigned 32-bit number.
    std::int64_t timestamp = 1767225600123;
    std::int32_t waterfallPosition = 3;
    double revenue = 0.0125;
    bool rewarded = false;
    // Ties each member to its JSON key for the mapper. The eleven keys match those in the to_json
    // below, so a field added here must be added there too, or the two benchmarks no longer write
    // the same record.
    static void Describe(JsonTypeDescriptor<Impression>& d) {
        d.Field("eventType", &Impression::eventType).As("event_type");
        d.Field("appId", &Impression::appId).As("app_id");
        d.Field("promotedAppId", &Impression::promotedAppId).As("promoted_app_id");
        d.Field("adUnit", &Impression::adUnit).As("ad_unit");
        // Without As the member name serves as the key, which is also what the peer writes.
        d.Field("placement", &Impression::placement);
        d.Field("creativeId", &Impression::creativeId).As("creative_id");
        d.Field("sessionId", &Impression::sessionId).As("session_id");
        d.Field("timestamp", &Impression::timestamp);
        d.Field("waterfallPosition", &Impression::waterfallPosition).As("waterfall_position");
        d.Field("revenue", &Impression::revenue);
        d.Field("rewarded", &Impression::rewarded);
    }
};

}  // namespace

// Hand-written nlohmann peers, beside the shapes so that lookup finds them.
namespace queue_shapes {
// value() returns the given default when the key is absent, so a missing URL becomes an empty
// string. A key that is present but holds null or a number throws instead.
void from_json(const nlohmann::json& j, BannerAssets& a) {
    a.standardBannerUrl = j.value("standard", std::string());
    a.ipadBannerUrl = j.value("ipad", std::string());
}
void from_json(const nlohmann::json& j, HtmlVideoAssets& a) {
    a.htmlUrl = j.value("html", std::string());
    a.videoUrl = j.value("video", std::string());
}
// One template serves both kinds of element. The type of e.assets picks the matching overload
// above, so a new asset type needs its own from_json.
template <class A>
void from_json(const nlohmann::json& j, Element<A>& e) {
    e.appId = j.value("app_id", std::string());
    e.appStoreProductPageId = j.value("app_store_product_page_id", std::string());
    e.alternativeClickUrl = j.value("alternative_click_url", std::string());
    e.appName = j.value("app_name", std::string());
    e.clickUrl = j.value("click_url", std::string());
    e.impressionUrl = j.value("impression_url", std::string());
    // The member and its key differ in name here: mediaType is read from "app_type".
    e.mediaType = j.value("app_type", std::string());
    // find() returns end() for a missing key, and the assets then keep their default values.
    // Otherwise get_to fills them in place.
    if (auto it = j.find("assets"); it != j.end()) it->get_to(e.assets);
}
// Each list is optional, and one that is absent leaves its vector untouched.
void from_json(const nlohmann::json& j, QueueAdUnits& u) {
    if (auto it = j.find("banner"); it != j.end()) it->get_to(u.banners);
    if (auto it = j.find("interstitial"); it != j.end()) it->get_to(u.interstitials);
    if (auto it = j.find("rewarded"); it != j.end()) it->get_to(u.rewarded);
    // The key "video" fills embeddedSquares; the other three keys resemble their members.
    if (auto it = j.find("video"); it != j.end()) it->get_to(u.embeddedSquares);
}
// Entry point of the nlohmann read: get() default-constructs a QueueResponse and passes it here,
// and the get_to calls descend through the ad units and elements to the assets.
void from_json(const nlohmann::json& j, QueueResponse& r) {
    r.appId = j.value("app", std::string());
    if (auto it = j.find("ad_units"); it != j.end()) it->get_to(r.queueAdUnits);
}
void to_json(nlohmann::json& j, const QueuePayload& p) {
    // A braced list whose items are all pairs starting with a string becomes a JSON object. Both
    // branches for idfv are wrapped as json because the conditional needs one common type; an
    // unset idfv is written as null and its key stays.
    j = nlohmann::json{{"idfa", p.idfa},
                       {"idfv", p.idfv ? nlohmann::json(*p.idfv) : nlohmann::json(nullptr)},
                       {"app_id", p.appId},
                       {"device_region", p.regionCode},
                       {"device_language", p.deviceLanguage},
                       {"ad_units", p.adUnits}};
}
}  // namespace queue_shapes

namespace {
// Stands in the same unnamed namespace as Impression, so argument-dependent lookup finds it when
// json is built from one. The default json type sorts its keys, so the output order is
// alphabetical and not the order of this list.
void to_json(nlohmann::json& j, const Impression& i) {
    j = nlohmann::json{
        {"event_type", i.eventType}, {"app_id", i.appId},        {"promoted_app_id", i.promotedAppId},
        {"ad_unit", i.adUnit},       {"placement", i.placement}, {"creative_id", i.creativeId},
        {"session_id", i.sessionId}, {"timestamp", i.timestamp}, {"waterfall_position", i.waterfallPosition},
        {"revenue", i.revenue},      {"rewarded", i.rewarded}};
}

// Derives every text from i, so elements differ but each run produces the same ones. For i = 7 the
// appId is "100007", the page is "page-7" and the mediaType is "game", since 7 is odd.
template <class A>
Element<A> MakeElement(int i) {
    Element<A> e;
    const std::string n = std::to_string(i);
    e.appId = "10000" + n;
    e.appStoreProductPageId = "page-" + n;
    e.alternativeClickUrl = "https://click.example.test/alt?campaign=" + n + "&source=taptussle";
    e.appName = "Promoted Game No. " + n;
    e.clickUrl = "https://click.example.test/c?campaign=" + n + "&placement=default&ts=1767225600";
    e.impressionUrl = "https://track.example.test/i?campaign=" + n + "&placement=default&ts=1767225600";
    e.mediaType = i % 2 ? "game" : "app";
    // Only the branch that fits A is compiled, so each may use members the other asset type does
    // not have.
    if constexpr (std::is_same_v<A, BannerAssets>) {
        e.assets.standardBannerUrl = "https://cdn.example.test/banners/" + n + "/standard.png";
        e.assets.ipadBannerUrl = "https://cdn.example.test/banners/" + n + "/ipad.png";
    } else {
        e.assets.htmlUrl = "https://cdn.example.test/html/" + n + "/index.html";
        e.assets.videoUrl = "https://cdn.example.test/video/" + n + "/clip.mp4";
    }
    return e;
}

// Built once on first use and then shared, so both readers parse the same bytes. The mapper writes
// the text, and its keys must agree with the from_json functions: those skip an unknown key
// without an error, and the peer would then quietly do less work.
const std::string& QueueAnswer() {
    static const std::string text = [] {
        QueueResponse r;
        r.appId = "com.velmora.taptussle";
        // 600 rounds with four lists give 2400 elements. The offsets keep the lists apart: at i =
        // 5 the rewarded element is number 1005 and the embedded square 2005, while banner and
        // interstitial share number 5.
        for (int i = 0; i < 600; ++i) {
            r.queueAdUnits.banners.push_back(MakeElement<BannerAssets>(i));
            r.queueAdUnits.interstitials.push_back(MakeElement<HtmlVideoAssets>(i));
            r.queueAdUnits.rewarded.push_back(MakeElement<HtmlVideoAssets>(i + 1000));
            r.queueAdUnits.embeddedSquares.push_back(MakeElement<HtmlVideoAssets>(i + 2000));
        }
        return Json::SerializeToString(r);
    }();
    return text;
}

// Leaves idfv unassigned. Both request writers use this same payload.
QueuePayload MakePayload() {
    QueuePayload p;
    p.idfa = "00000000-0000-0000-0000-000000000000";
    p.appId = "1234567890";
    p.regionCode = "DE";
    p.deviceLanguage = "de";
    p.adUnits = {"banner", "video", "interstitial", "rewarded"};
    return p;
}

void BM_ReadQueueAnswer_Mapper(benchmark::State& state) {
    // Fetched before the loop, so building the text is not timed.
    const std::string& text = QueueAnswer();
    for (auto _ : state) {
        // Each pass makes a new result, and its destruction at the end of the pass is part of the
        // measured time.
        auto r = Json::DeserializeFromString<QueueResponse>(text);
        benchmark::DoNotOptimize(r);
    }
    // Expects the total for the run, not for one pass: 100 passes over 1000000 bytes report
    // 100000000, from which the library derives a rate.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
void BM_ReadQueueAnswer_Nlohmann(benchmark::State& state) {
    const std::string& text = QueueAnswer();
    for (auto _ : state) {
        // Two steps are timed together: parse builds a full json tree, then get copies it into the
        // classes.
        auto r = nlohmann::json::parse(text).get<QueueResponse>();
        benchmark::DoNotOptimize(r);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
void BM_WriteQueueRequest_Mapper(benchmark::State& state) {
    const QueuePayload p = MakePayload();
    for (auto _ : state) benchmark::DoNotOptimize(Json::SerializeToString(p));
}
void BM_WriteQueueRequest_Nlohmann(benchmark::State& state) {
    const QueuePayload p = MakePayload();
    // Builds a json tree through to_json and then prints it, so creating and freeing the tree is
    // part of the cost.
    for (auto _ : state) benchmark::DoNotOptimize(nlohmann::json(p).dump());
}
void BM_WriteImpression_Mapper(benchmark::State& state) {
    const Impression i;
    for (auto _ : state) benchmark::DoNotOptimize(Json::SerializeToString(i));
}
void BM_WriteImpression_Nlohmann(benchmark::State& state) {
    const Impression i;
    for (auto _ : state) benchmark::DoNotOptimize(nlohmann::json(i).dump());
}

// The reads handle the whole answer and are shown in milliseconds; the small writes keep the
// default nanoseconds.
BENCHMARK(BM_ReadQueueAnswer_Mapper)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadQueueAnswer_Nlohmann)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteQueueRequest_Mapper);
BENCHMARK(BM_WriteQueueRequest_Nlohmann);
BENCHMARK(BM_WriteImpression_Mapper);
BENCHMARK(BM_WriteImpression_Nlohmann);

}  // namespace

BENCHMARK_MAIN();
