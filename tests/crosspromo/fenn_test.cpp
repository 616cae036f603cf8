/*
 * Runs the Fenn waterfall source and impression target against the loopback server, with fakes for
 * consent, advertising identifier and application metadata. The registry makes the fakes from the
 * type catalogue, so tests reach them through static members: routes and consent answers are set
 * first, then StartFenn brings the services up. From there a consent answer lets the queue request
 * go, the reply turns into log lines and waterfalls in the unit controllers, and impressions come
 * back to the server as display events. The FennAddresses test needs no server.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <thread>

#include "cross_promo_registry_fixture.h"
#include <velmora/crosspromo/fenn_config_node.h>
#include <velmora/crosspromo/fenn_impression_target.h>
#include <velmora/crosspromo/fenn_messages.h>
#include <velmora/crosspromo/fenn_waterfall_source.h>
#include <velmora/platform/http/curl_http_client.h>
#include <velmora/privacy/advertising_id_service.h>
#include <velmora/privacy/application_metadata_service_interface.h>
#include <velmora/privacy/consent_service_interface.h>
#include <velmora/registry/core_service.h>
#include <velmora/remote/system_locale_provider.h>

namespace velmora::crosspromo {
namespace {

using privacy::ConsentStatus;
using privacy::ConsentType;
using testing::CrossPromoTest;

// Small stand-ins of the services the Fenn pieces look up.
struct FakeConsent final : registry::CoreService, privacy::IConsentService {
    static constexpr const char* kTypeName = "Velmora.Tests.FakeConsent, Tests";
    // Static because the registry creates the service: a test must be able to answer before there
    // is an instance. It outlives each test, so FennTest::SetUp empties it.
    static inline std::map<ConsentType, ConsentStatus> statuses;
    // The instance now in the registry, or null; Answer can be called through it after StartFenn
    // with consent and before teardown.
    static inline FakeConsent* live = nullptr;
    FakeConsent() { live = this; }
    ~FakeConsent() override { live = nullptr; }
    Event<ConsentType, ConsentStatus>& ConsentStatusChanged() override { return changed; }
    ConsentStatus GetConsentStatus(ConsentType type) const override {
        auto it = statuses.find(type);
        // A type with no entry is Unknown, which is what makes the source hold its request back.
        return it == statuses.end() ? ConsentStatus::Unknown : it->second;
    }
    void SetConsentStatus(ConsentType type, ConsentStatus status) override { statuses[type] = status; }
    Task<privacy::ConsentViewResult> AskForConsentAsync(ConsentType) override {
        co_return privacy::ConsentViewResult();
    }
    Task<privacy::ConsentViewResult> OpenConsentManagementAsync() override { co_return privacy::ConsentViewResult(); }
    void Answer(ConsentType type, ConsentStatus status) {
        // Stored before the event goes out, so a handler that asks for the status gets the new
        // one.
        statuses[type] = status;
        changed.Raise(type, status);
    }
    Event<ConsentType, ConsentStatus> changed;
};

struct FakeAdvertisingId final : registry::CoreService, privacy::IAdvertisingIdService {
    static constexpr const char* kTypeName = "Velmora.Tests.FakeAdvertisingId, Tests";
    // Its own status stays Granted, so the zeros sent in the denied tests follow from FakeConsent
    // and not from here.
    static inline privacy::AdvertisingIdInfo info{true, "38400000-8cf0-11bd-b23e-10b96e40000d", ConsentStatus::Granted,
                                                  ""};
    Event<ConsentStatus>& ConsentStatusChanged() override { return changed; }
    Task<privacy::AdvertisingIdInfo> GetAdvertisingIdInfoAsync() override { co_return info; }
    ConsentStatus GetCachedConsentStatus() const override { return info.ConsentStatus; }
    Event<ConsentStatus> changed;
};

struct FakeMetadata final : registry::CoreService, privacy::IApplicationMetadataService {
    static constexpr const char* kTypeName = "Velmora.Tests.FakeMetadata, Tests";
    // Must equal the "app" of kQueueAnswer, or that answer would be logged as one for a different
    // app.
    std::string StoreApplicationIdentifier() const override { return "com.marlowbyte.taptussle"; }
    std::string GetPrivacyPolicyUrl(bool) const override { return {}; }
    std::string GetTermsOfServiceUrl(bool) const override { return {}; }
};

// Registers each fake under its type name with the interface it is looked up by. Without consent
// the catalogue has no IConsentService at all, which differs from one that answers Unknown.
TypeCatalogue Fakes(bool withConsent) {
    TypeCatalogue c;
    if (withConsent)
        c.Add<FakeConsent>(FakeConsent::kTypeName)
            .DerivesFrom<registry::CoreService>()
            .Implements<privacy::IConsentService>();
    c.Add<FakeAdvertisingId>(FakeAdvertisingId::kTypeName)
        .DerivesFrom<registry::CoreService>()
        .Implements<privacy::IAdvertisingIdService>();
    c.Add<FakeMetadata>(FakeMetadata::kTypeName)
        .DerivesFrom<registry::CoreService>()
        .Implements<privacy::IApplicationMetadataService>();
    return c;
}

// One answer with the shapes that matter: a banner in two sizes, a null element after a video, an
// interstitial without assets before a full one, and an empty list. The "video" list ends up in
// the EmbeddedSquare queue.
const char* kQueueAnswer = R"({
  "app": "com.marlowbyte.taptussle",
  "ad_units": {
    "banner": [{"app_id": "b.app", "app_name": "B", "click_url": "http://127.0.0.1:9/c/b", "impression_url": "",
                "app_type": "game", "assets": {"standard": "http://127.0.0.1:9/b320.png", "ipad": "http://127.0.0.1:9/b728.png"}}],
    "video": [{"app_id": "v.app", "app_name": "V", "click_url": "http://127.0.0.1:9/c/v",
               "assets": {"video": "http://127.0.0.1:9/v.mp4"}}, null],
    "interstitial": [{"app_id": "noassets.app", "app_name": "N"},
                     {"app_id": "i.app", "app_name": "I", "assets": {"html": "http://127.0.0.1:9/i.html", "video": "http://127.0.0.1:9/i.mp4"}}],
    "rewarded": []
  }
})";

class FennTest : public CrossPromoTest {
protected:
    void SetUp() override {
        CrossPromoTest::SetUp();
        FakeConsent::statuses.clear();
    }
    // The Fenn source and target on the loopback server; `fenn` adds members to "CrossPromo.Fenn".
    void StartFenn(const std::string& fenn = "", bool withConsent = true) {
        std::string node = "\"CrossPromo.Fenn\": {\"serviceUrl\": \"" + Server().BaseUrl() + "/\"";
        if (!fenn.empty()) node += ", " + fenn;
        node += "}";
        Start(std::string("\"waterfallsSource\": \"") + FennWaterfallSource::kTypeName + "\"", Fakes(withConsent),
              node);
    }
    // Copies the requests for one path in the order the server lists them; callers that use at(0)
    // get an exception if none came.
    std::vector<velmora::testing::RecordedRequest> Requests(const std::string& path) {
        std::vector<velmora::testing::RecordedRequest> out;
        for (auto& r : Server().Requests())
            if (r.path == path) out.push_back(r);
        return out;
    }
    AdUnitControllerBase& Controller(AdUnit unit) {
        // Gives the tests access to Queue and the other members of the base class. The cast is
        // unchecked, so it holds as long as the service's controllers derive from it.
        return static_cast<AdUnitControllerBase&>(service_->GetAdUnitController(unit));
    }
};

TEST_F(FennTest, NoRequestUntilTheIdentifierConsentIsAnswered) {
    Server().On("POST", "/api/queue", 204);
    StartFenn();
    engine_.Frames(5);
    EXPECT_EQ(Server().RequestCount("/api/queue"), 0u);
    FakeConsent::live->Answer(ConsentType::Analytics, ConsentStatus::Granted);  // another type: still waiting
    engine_.Frames(5);
    EXPECT_EQ(Server().RequestCount("/api/queue"), 0u);
    FakeConsent::live->Answer(ConsentType::AdvertisingIdentifier, ConsentStatus::Granted);
    // 204 carries no queue: the log line ends the exchange, and no waterfall is made.
    ASSERT_TRUE(WaitFor([&] { return Logged("no content is available for this app."); }));
    auto sent = nlohmann::json::parse(Requests("/api/queue").at(0).body);
    EXPECT_EQ(sent["idfa"], FakeAdvertisingId::info.Id);
    EXPECT_FALSE(Controller(AdUnit::Interstitial).IsAvailable());
}

TEST_F(FennTest, TheRequestBodyFollowsTheFlagsInTheSerializersOrder) {
    Server().On("POST", "/api/queue", 204);
    FakeConsent::statuses[ConsentType::AdvertisingIdentifier] = ConsentStatus::Denied;
    // Three units are switched off, which leaves "rewarded" alone in ad_units.
    StartFenn("\"queryForBanners\": false, \"queryForEmbeddedSquare\": false, \"queryForInterstitials\": false");
    ASSERT_TRUE(WaitFor([&] { return Logged("no content is available for this app."); }));
    const auto request = Requests("/api/queue").at(0);
    // Compared as text, since parsing would lose the order of the members. Region and language
    // depend on the machine, so the expected values are read from the locale provider and not
    // written out.
    EXPECT_EQ(
        request.body,
        "{\"idfa\":\"00000000-0000-0000-0000-000000000000\",\"idfv\":null,\"app_id\":\"com.marlowbyte.taptussle\","
        "\"device_region\":\"" +
            remote::SystemLocaleProvider::RegionInfo().TwoLetterISORegionName() + "\",\"device_language\":\"" +
            remote::SystemLocaleProvider::CultureInfo().TwoLetterISOLanguageName() + "\",\"ad_units\":[\"rewarded\"]}");
    EXPECT_NE(request.Header("Content-Type").find("application/json"), std::string::npos);
}

struct RetryCase {
    const char* name;
    int status;
    std::size_t requests;
    const char* finalLine;
};

class FennRetries : public FennTest, public ::testing::WithParamInterface<RetryCase> {};

TEST_P(FennRetries, StopAfterTheRightNumberOfRequests) {
    const auto& c = GetParam();
    Server().On("POST", "/api/queue", c.status, "nope");
    FakeConsent::statuses[ConsentType::AdvertisingIdentifier] = ConsentStatus::Denied;
    StartFenn();
    ASSERT_TRUE(WaitFor([&] { return Logged(c.finalLine); }, 20));
    // 400 frames are about 6.7 seconds at 60 a second, against a wait of 3.
    engine_.Frames(400);  // more than another wait
    EXPECT_EQ(Server().RequestCount("/api/queue"), c.requests);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FennRetries,
    ::testing::Values(RetryCase{"ServerError", 500, 3, "[fenn] Could not fetch queue data after 3 failed attempts."},
                      RetryCase{"BadRequest", 400, 1, "[fenn] Bad Request. No retry attempts will be made."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FennTest, ServerErrorsAreRetriedThreeSecondsApartWithTheStatusName) {
    Server().On("POST", "/api/queue", 500);
    FakeConsent::statuses[ConsentType::AdvertisingIdentifier] = ConsentStatus::Denied;
    StartFenn();
    // Logged after each failed attempt, the third too, so its count tells how many attempts have
    // failed.
    const std::string line = "Http return code: InternalServerError. Waiting 3 seconds to retry.";
    // Engine time of each failed attempt. Time stands still while an attempt
    // may be on the wire, so each time is that of its request.
    std::vector<double> failedAt;
    // Real time bounds the loop, for engine time may stand still in it.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (failedAt.size() < 3 && std::chrono::steady_clock::now() < end) {
        const double now = engine_->Time().realTimeSinceStartUp;
        // True until the first failure and again from 2.9 seconds after the last one, just before
        // the next attempt at 3. In between, frames run on without waiting for the network.
        const bool due = failedAt.empty() || now >= failedAt.back() + 2.9;
        engine_.Frames(1);
        // Near the next attempt: any request sent in that frame is answered
        // before the clock moves on (frames of no time deliver the answer).
        for (int i = 0; due && i < 5 && CountLogged(line) == failedAt.size(); ++i) {
            // Waits for the transfer to end, 5 seconds at the longest, so that the next frame of
            // no time can hand over its answer.
            platform::http::CurlHttpClient::WaitForNoTransfers(std::chrono::seconds(5));
            engine_.Frames(1, 0.f);
        }
        if (CountLogged(line) > failedAt.size()) failedAt.push_back(engine_->Time().realTimeSinceStartUp);
    }
    ASSERT_EQ(failedAt.size(), 3u);
    for (std::size_t i = 1; i < failedAt.size(); ++i) {
        // The small allowance covers rounding in the clock; the 0.1 below is six frames at 60 a
        // second, for an attempt starts on a frame.
        EXPECT_GE(failedAt[i] - failedAt[i - 1], 3.0 - 1e-6) << i;
        EXPECT_LE(failedAt[i] - failedAt[i - 1], 3.0 + 0.1) << i;
    }
    ASSERT_TRUE(WaitFor([&] { return Logged("after 3 failed attempts."); }, 20));
    EXPECT_EQ(CountLogged(line), 3u);
}

// Answers the service should not give: each is reported, none breaks the
// start-up, and none is taken for a queue it does not hold.
struct BadAnswerCase {
    const char* name;
    const char* body;
    const char* logLine;
    bool waterfalls;  // the answer's interstitials are taken all the same
};

class FennBadAnswers : public FennTest, public ::testing::WithParamInterface<BadAnswerCase> {};

TEST_P(FennBadAnswers, AreReportedAndTakenForNoQueue) {
    const auto& c = GetParam();
    std::string body = c.body;
    // A marker, not a body: kQueueAnswer is used with its app id changed, so that nothing but the
    // id differs from a good answer.
    if (body == "{other app}") {
        body = kQueueAnswer;
        body.replace(body.find("com.marlowbyte.taptussle"), std::string("com.marlowbyte.taptussle").size(),
                     "com.other.app");
    }
    Server().On("POST", "/api/queue", 200, body, {}, "application/json");
    FakeConsent::statuses[ConsentType::AdvertisingIdentifier] = ConsentStatus::Denied;
    StartFenn();
    ASSERT_TRUE(WaitFor([&] { return Logged(c.logLine); })) << c.logLine;
    engine_.Frames(5);
    EXPECT_EQ(Controller(AdUnit::Interstitial).IsAvailable(), c.waterfalls);
    // Not checked for AnotherApp, whose empty rewarded list logs this line by right.
    if (!c.waterfalls) EXPECT_FALSE(Logged("but the queue is empty!"));
    EXPECT_EQ(Server().RequestCount("/api/queue"), 1u) << "a delivered answer is never asked again";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FennBadAnswers,
    ::testing::Values(
        BadAnswerCase{"Garbage", "<html>not json", "[fenn] Exception during communication with server.", false},
        BadAnswerCase{"AnotherApp", "{other app}",
                      "[fenn] Queue response has a different app id than queried!. Queried: `com.marlowbyte.taptussle` "
                      "Got: `com.other.app`",
                      true},
        BadAnswerCase{"EmptyBody", "", "[fenn] Queue response was successful, but the response body is null!", false},
        BadAnswerCase{"NullBody", " null ", "[fenn] Queue response was successful, but the response body is null!",
                      false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FennTest, TheAnswerBecomesWaterfalls) {
    Server().On("POST", "/api/queue", 200, kQueueAnswer, {}, "application/json");
    FakeConsent::statuses[ConsentType::AdvertisingIdentifier] = ConsentStatus::Granted;
    StartFenn();
    ASSERT_TRUE(WaitFor([&] { return Controller(AdUnit::Interstitial).IsAvailable(); }));
    EXPECT_TRUE(Logged("[fenn] Response for rewarded was successful, but the queue is empty!"));

    auto banner = Controller(AdUnit::Banner).Queue("default");
    ASSERT_TRUE(banner && banner->Count() == 1);
    // The banner has an image and no page of its own, so the default container hosts it and the
    // image is the content; here the "standard" size is taken and not the "ipad" one.
    EXPECT_EQ(banner->At(0)->remoteHostAssetUrl, FennConfigNode::DefaultBannerHtmlContainer);
    EXPECT_EQ(banner->At(0)->remoteContentAssetUrl, "http://127.0.0.1:9/b320.png");
    EXPECT_EQ(banner->At(0)->creationId, "http://127.0.0.1:9/b320.png");

    auto square = Controller(AdUnit::EmbeddedSquare).Queue("default");
    ASSERT_TRUE(square && square->Count() == 1);  // the null element adds nothing
    // The ad has a video and no "html", so the host stays empty.
    EXPECT_EQ(square->At(0)->remoteHostAssetUrl, "");

    // Both entries stay, in the answer's order; the first is counted but has nothing to show.
    auto interstitial = Controller(AdUnit::Interstitial).Queue("default");
    ASSERT_TRUE(interstitial && interstitial->Count() == 2);
    EXPECT_EQ(interstitial->At(0)->remoteContentAssetUrl, "");  // no assets: never ready
    EXPECT_EQ(interstitial->At(1)->remoteHostAssetUrl, "http://127.0.0.1:9/i.html");
}

TEST_F(FennTest, AnAnswerArrivingAfterTeardownReachesNoController) {
    // The handler runs on a server thread and holds its answer for 300 ms, which leaves the test
    // time to tear the source down.
    Server().Handle("POST", "/api/queue", [&](const httplib::Request&, httplib::Response& res) {
        Server().Hold(std::chrono::milliseconds(300));
        res.set_content(kQueueAnswer, "application/json");
    });
    FakeConsent::statuses[ConsentType::AdvertisingIdentifier] = ConsentStatus::Denied;
    StartFenn();
    // The request must have reached the server first; otherwise teardown could come before it and
    // there would be no late answer to test.
    ASSERT_TRUE(Server().WaitForRequests(1, std::chrono::seconds(5)));
    service_->WaterfallsSource()->Deinitialize();
    ASSERT_TRUE(
        WaitFor([&] { return Logged("[fenn] Could not communicate with Ad Controller to set waterfalls data"); }));
    // About 5 seconds, past the 3 second wait of a retry: the undeliverable answer must not be
    // asked for or logged again.
    engine_.Frames(300);
    EXPECT_EQ(CountLogged("Could not communicate with Ad Controller"), 1u);
    EXPECT_FALSE(Controller(AdUnit::Interstitial).IsAvailable());
    EXPECT_EQ(Server().RequestCount("/api/queue"), 1u);
}

TEST(FennAddresses, EndpointsKeepSchemeHostPortAndQuery) {
    // The endpoint replaces the whole path, so "/x/" and "/base" go, while "?key=1" moves behind
    // the new path.
    EXPECT_EQ(FennEndpoint("https://h/x/", "api/queue"), "https://h/api/queue");
    EXPECT_EQ(FennEndpoint("http://127.0.0.1:8080/base?key=1", "api/event"), "http://127.0.0.1:8080/api/event?key=1");
    EXPECT_EQ(FennEndpoint("https://h", "api/queue"), "https://h/api/queue");
    FennConfigNode node;
    node.serviceUrl = FennConfigNode::FormerServiceUrl;
    node.bannerHtmlContainer = FennConfigNode::FormerBannerHtmlContainer;
    // True means something was changed; the second call finds current addresses and returns false.
    EXPECT_TRUE(node.UpgradeVersion());
    EXPECT_EQ(node.serviceUrl, FennConfigNode::DefaultServiceUrl);
    EXPECT_EQ(node.bannerHtmlContainer, FennConfigNode::DefaultBannerHtmlContainer);
    EXPECT_FALSE(node.UpgradeVersion());
    // All but the last four characters become stars, dashes included.
    EXPECT_EQ(MaskAdvertisingId("{\"idfa\":\"38400000-8cf0-11bd-b23e-10b96e40000d\"}",
                                "38400000-8cf0-11bd-b23e-10b96e40000d"),
              "{\"idfa\":\"********************************000d\"}");
}

// --- Display events.

class FennEvents : public FennTest {
protected:
    // The queue answers 204, so the service gets no ads and the impressions come from Info alone.
    // status is the server's reply to the event; statuses replaces all earlier answers.
    void Begin(std::map<ConsentType, ConsentStatus> statuses, int status = 200) {
        Server().On("POST", "/api/queue", 204);
        Server().On("POST", "/api/event", status, "bad");
        FakeConsent::statuses = std::move(statuses);
        StartFenn();
        engine_.Frames(3);
    }
    // impressionTrackingUrl stays unset, so the ad has no address of its own and the Fenn target
    // can take the impression.
    DisplayedAdInfo Info() {
        DisplayedAdInfo info;
        info.placementIdentifier = "default";
        info.promotedAppId = "p.app";
        info.promotedAppName = "P";
        info.promotedMediaType = "game";
        info.clickTrackingUrl = "http://127.0.0.1:9/c";
        info.creationId = "http://127.0.0.1:9/v.mp4";
        return info;
    }
    void Impress(AdUnit unit, DisplayedAdInfo info) {
        service_->ExecuteImpression(unit, std::move(info));
        // Ends on the event or on the log line that no target took it, so a refusal does not use
        // up the whole wait. A failed ASSERT leaves this helper, not the test. It suits one
        // impression per test, since an earlier event would satisfy it at once.
        ASSERT_TRUE(WaitFor([&] { return Server().RequestCount("/api/event") > 0 || Logged("suitable target"); }));
        engine_.Frames(3);
    }
};

TEST_F(FennEvents, TheEventNamesTheUnitAndCarriesTheAllowedIdentifier) {
    Begin({{ConsentType::AdvertisingIdentifier, ConsentStatus::Granted},
           {ConsentType::Analytics, ConsentStatus::Granted}});
    Impress(AdUnit::EmbeddedSquare, Info());
    ASSERT_EQ(Requests("/api/event").size(), 1u);
    EXPECT_EQ(Requests("/api/event")[0].body,
              "{\"event_type\":\"display\",\"placement_name\":\"default\",\"promoted_app_name\":\"P\","
              "\"promoted_app_id\":\"p.app\",\"promoted_app_type\":\"game\",\"url\":\"http://127.0.0.1:9/c\","
              "\"asset\":\"http://127.0.0.1:9/v.mp4\",\"tracking_idfa\":\"" +
                  FakeAdvertisingId::info.Id + "\",\"tracking_idfv\":null,\"app_id\":\"com.marlowbyte.taptussle\"}");
    EXPECT_FALSE(Logged("Could not find suitable target for impression!"));
}

TEST_F(FennEvents, DeniedIdentifierConsentSendsZerosAndAServerErrorStillCounts) {
    Begin({{ConsentType::AdvertisingIdentifier, ConsentStatus::Denied}}, 500);
    Impress(AdUnit::Banner, Info());
    auto body = nlohmann::json::parse(Requests("/api/event").at(0).body);
    EXPECT_EQ(body["tracking_idfa"], kZeroAdvertisingId);
    // The unit's own name replaces the "default" that Info carries.
    EXPECT_EQ(body["placement_name"], "banner");
    ASSERT_TRUE(
        WaitFor([&] { return Logged("[fenn] Impression event failed server-side.\nHttp code:InternalServerError"); }));
    EXPECT_FALSE(Logged("Could not find suitable target for impression!"));
}

struct NoEventCase {
    const char* name;
    bool analyticsDenied;
    bool impressionAddress;  // the ad is tracked at its own address instead
};

class FennNoEvent : public FennEvents, public ::testing::WithParamInterface<NoEventCase> {};

TEST_P(FennNoEvent, DeniedAnalyticsOrAnImpressionAddressSendsNothing) {
    const auto& c = GetParam();
    Server().On("GET", "/imp", 200);
    Begin({{ConsentType::Analytics, c.analyticsDenied ? ConsentStatus::Denied : ConsentStatus::Granted}});
    auto info = Info();
    if (c.impressionAddress) info.impressionTrackingUrl = Server().Url("/imp");
    // Impress would not end early on a request to "/imp", so the call and its wait are written out
    // here.
    service_->ExecuteImpression(AdUnit::Interstitial, info);
    ASSERT_TRUE(WaitFor([&] { return Server().RequestCount("/imp") > 0 || Logged("suitable target"); }));
    engine_.Frames(3);
    EXPECT_EQ(Server().RequestCount("/api/event"), 0u);
    EXPECT_EQ(Server().RequestCount("/imp"), c.impressionAddress ? 1u : 0u);
    // The line means that no target took the impression: so with analytics denied, but not when
    // the ad's own address was called.
    EXPECT_EQ(Logged("Could not find suitable target for impression!"), !c.impressionAddress);
}

INSTANTIATE_TEST_SUITE_P(Cases, FennNoEvent,
                         ::testing::Values(NoEventCase{"AnalyticsDenied", true, false},
                                           NoEventCase{"ImpressionAddress", false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velmora::crosspromo
