// The impression tracker: revenue milestones and social steps, the durable
// queue and its delivery rules against a loopback collection server.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

#include <velmora/platform/engine/preferences.h>
#include "tracker_fixture.h"

using namespace velmora;
using namespace velmora::facade;
using facade::testing::TrackerTest;
using nlohmann::json;

namespace {

struct RevenueCase {
    // Used as the test's name suffix through the generator at the end of the suite, so it must be
    // unique in the table and hold only letters and digits.
    const char* name;
    const char* storedRevenue;  // nullptr: nothing stored
    double revenue;
    // The analytics events expected in this order, one for each floor the new lifetime total lies
    // strictly above.
    std::vector<std::string> milestones;
    std::vector<std::string> socialSteps;
    double lifetime;
};

class RevenueTest : public TrackerTest, public ::testing::WithParamInterface<RevenueCase> {};

TEST_P(RevenueTest, MilestonesAndSocialSteps) {
    const auto& c = GetParam();
    // The stored amount is written before the tracker is made, as an amount left by an earlier
    // session would be. With nullptr the key stays absent and the total starts from zero.
    StartCore();
    Remote()->Load({{"SOME_KEY", "1"}});
    if (c.storedRevenue) engine_->Prefs().SetString(AdImpressionTracker::kLifetimeRevenueKey, c.storedRevenue);
    auto& tracker = MakeTracker();
    tracker.TrackImpression(Impression("a"), "IronSource", c.revenue);

    std::vector<std::string> milestones;
    for (const auto& e : Analytics()->events) {
        // Each milestone must carry the once flag, because the tracker reports a floor again even
        // when an earlier session had already passed it.
        EXPECT_TRUE(e.once) << e.name;
        milestones.push_back(e.name);
    }
    EXPECT_EQ(milestones, c.milestones);
    std::vector<std::string> steps;
    for (const auto& e : social_->AppEvents()) steps.push_back(e.name);
    EXPECT_EQ(steps, c.socialSteps);
    // A sum such as 0.05 + 0.30 has no exact binary form, so the total is compared within a tiny
    // tolerance.
    EXPECT_NEAR(tracker.LifetimeRevenue(), c.lifetime, 1e-12);
    // Queued, or already at the server (and still queued until its answer).
    EXPECT_LE(tracker.PendingCount(), 1u);
    EXPECT_GE(tracker.PendingCount() + server_.RequestCount(kPath), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Floors, RevenueTest,
    ::testing::Values(RevenueCase{"From005To035",
                                  "0.05",
                                  0.30,
                                  {"ad_revenue_over_0_1", "ad_revenue_over_0_2", "ad_revenue_over_0_3"},
                                  {"ad_revenue_0_30_usd", "ad_revenue_0_30_usd", "ad_revenue_0_30_usd"},
                                  0.35},
                      RevenueCase{"ExactlyOneTenth", nullptr, 0.1, {}, {"ad_revenue_0_00_usd"}, 0.1},
                      RevenueCase{
                          "PastTwoDollars",
                          "1.5",
                          0.6,
                          {"ad_revenue_over_0_1", "ad_revenue_over_0_2", "ad_revenue_over_0_3", "ad_revenue_over_0_4",
                           "ad_revenue_over_0_5", "ad_revenue_over_1", "ad_revenue_over_2"},
                          {},
                          2.1},
                      RevenueCase{"NoRevenueToSpeakOf", nullptr, 0.0, {}, {}, 0.0},
                      RevenueCase{"UnreadableStoredRevenue", "abc", 0.05, {}, {}, 0.05}),
    [](const auto& info) { return std::string(info.param.name); });

// The social SDK the game chose for the facade also hears the revenue steps.
TEST_F(TrackerTest, RevenueStepsGoToTheFacadesSocialSdk) {
    StartCore();
    Remote()->Load({{"SOME_KEY", "1"}});
    auto chosen = std::make_shared<platform::vendor::SimulatedSocialSdk>();
    Orbis::SetSocialSdk(chosen);
    auto& tracker = MakeTracker();
    // 0.15 from an empty store lies over the 0.1 floor and under 0.2, so a single step is
    // expected. The fixture's own SDK must hear nothing, which shows the event is not sent to
    // both.
    tracker.TrackImpression(Impression("a"), "IronSource", 0.15);
    EXPECT_EQ(chosen->AppEvents().size(), 1u);
    EXPECT_TRUE(social_->AppEvents().empty());
}

TEST_F(TrackerTest, RevenueThatIsNoAmountIsIgnoredButTheRecordIsQueued) {
    StartCore();
    Remote()->Load({{"SOME_KEY", "1"}});
    // Failing answers keep the records in the queue. With a server that accepts them, the count at
    // the end would depend on how many had been delivered by then.
    Answer(500, "");
    auto& tracker = MakeTracker();
    // A single NaN or infinity added to the total would stay in it for good, and a negative amount
    // would lower it, so all three must be dropped before the addition.
    const double bad[] = {std::nan(""), std::numeric_limits<double>::infinity(), -0.5};
    for (double revenue : bad) tracker.TrackImpression(Impression("x"), "IronSource", revenue);
    tracker.TrackImpression(Impression("none"), "IronSource", std::nullopt);
    // An exact comparison is right here: nothing may have been added, and a total that had become
    // NaN would compare unequal to zero.
    EXPECT_EQ(tracker.LifetimeRevenue(), 0.0);
    EXPECT_TRUE(Analytics()->events.empty());
    EXPECT_TRUE(social_->AppEvents().empty());
    // Ignored amounts do not even write a zero to the store.
    EXPECT_FALSE(engine_->Prefs().HasKey(AdImpressionTracker::kLifetimeRevenueKey));
    // Three bad amounts and one missing amount make four records. Only the revenue part is
    // skipped, never the delivery.
    EXPECT_EQ(tracker.PendingCount(), 4u);
}

TEST_F(TrackerTest, RecordCarriesTheTrackerFieldsAndIsPostedAsJson) {
    StartCore();
    auto& tracker = MakeTracker();
    auto record = Impression("imp-1");
    // The tracker's own fields win over a field of the same name in the SDK's record; the body
    // below must hold the real application id.
    record["app_id"] = "overwritten";
    // The SDK's fields keep their kinds on the way to the server.
    record["revenue"] = 0.0125;
    record["conversion_value"] = 3;
    record["is_test"] = true;
    // A nested record has to arrive as a JSON object, with its text and number members intact.
    record["segment"] = AdImpressionTracker::Record{{"tier", "gold"}, {"level", 7}};
    tracker.TrackImpression(record, "IronSource", 0.01);
    AwaitAnswer();
    ASSERT_EQ(server_.RequestCount(kPath), 1u);
    const auto request = server_.Requests().back();
    EXPECT_EQ(request.Header("Content-Type"), "application/json");
    json body = json::parse(request.body);
    // Indexing a mutable json object with an absent key yields null, so a missing field shows up
    // as a failed comparison and not as a crash.
    EXPECT_EQ(body["impression_id"], "imp-1");
    EXPECT_EQ(body["ad_mediation"], "IronSource");
    EXPECT_EQ(body["app_id"], "com.marlowbyte.taptussle");
    EXPECT_EQ(body["appsflyer_id"], attribution_->DeviceId());
    EXPECT_EQ(body["server_version"], "v1");
    // JSON equality respects kinds: the number 0.0125 does not equal the text "0.0125", so these
    // four checks fail if a field was turned into text on the way.
    EXPECT_EQ(body["revenue"], json(0.0125));
    EXPECT_EQ(body["conversion_value"], json(3));
    EXPECT_EQ(body["is_test"], json(true));
    EXPECT_EQ(body["segment"], json({{"tier", "gold"}, {"level", 7}}));
    for (const char* stamp : {"event_timestamp", "request_timestamp"}) {
        // The stamps travel as text holding a whole number. The kind is asserted first because
        // reading a number as std::string would throw.
        ASSERT_TRUE(body[stamp].is_string()) << stamp;
        EXPECT_GT(std::stoll(body[stamp].get<std::string>()), 1600000000LL) << stamp;
    }
    EXPECT_EQ(tracker.PendingCount(), 0u);
    // Once the last record is delivered the key is removed, rather than kept with an empty list.
    EXPECT_FALSE(engine_->Prefs().HasKey(AdImpressionTracker::kImpressionListKey));
    EXPECT_EQ(engine_->GetConsole().Find("AdImpressionTracker :: SendingImpressionData :: OK").size(), 1u);
}

struct AnswerCase {
    const char* name;
    int status;
    const char* body;
    // Whether the record leaves the queue. It follows from the status alone, whatever the body
    // says.
    bool delivered;
    const char* logLine;  // expected on the console, or ""
};

class AnswerTest : public TrackerTest, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(AnswerTest, DeliveredOnlyOnTwoHundreds) {
    const auto& c = GetParam();
    StartCore();
    std::map<std::string, std::string> headers;
    // Integer division picks out the 3xx rows, for example 308 / 100 = 3. The target answers both
    // GET and POST because a client may follow a 302 with GET but must repeat the POST for a 308.
    // Either way a followed redirect would get a success and be noticed below.
    if (c.status / 100 == 3) {
        headers["Location"] = server_.Url("/elsewhere");
        server_.On("GET", "/elsewhere", 200, R"({"status":"ok"})");
        server_.On("POST", "/elsewhere", 200, R"({"status":"ok"})");
    }
    Answer(c.status, c.body, headers);
    auto& tracker = MakeTracker();
    tracker.TrackImpression(Impression("r"), "IronSource", 0.01);
    AwaitAnswer();
    EXPECT_EQ(tracker.PendingCount(), c.delivered ? 0u : 1u);
    // One failed attempt counts as 1 and a delivery leaves 0; this count sets the delay before the
    // next attempt.
    EXPECT_EQ(tracker.FailCount(), c.delivered ? 0.f : 1.f);
    EXPECT_EQ(server_.RequestCount("/elsewhere"), 0u) << "a redirect is never followed";
    if (*c.logLine) {
        EXPECT_EQ(engine_->GetConsole().Find(c.logLine).size(), 1u) << c.logLine;
    }
}

// A 2xx takes the record off the queue even when the body reports an error, is not JSON, lacks a
// status or is empty; the body only decides which line is logged. The reverse holds too: a 500
// whose body says "ok" keeps the record queued.
INSTANTIATE_TEST_SUITE_P(
    Answers, AnswerTest,
    ::testing::Values(AnswerCase{"Ok", 200, R"({"status":"ok"})", true, "SendingImpressionData :: OK"},
                      AnswerCase{"ServerError", 200, R"({"status":"error","message":"bad app"})", true,
                                 "SendingImpressionData :: Server Error :: bad app"},
                      AnswerCase{"ServerErrorWithoutMessage", 200, R"({"status":"error"})", true,
                                 "SendingImpressionData :: Server Error :: "},
                      AnswerCase{"Unreadable", 200, "<html>", true, "Can't Deserialize server response"},
                      AnswerCase{"NoStatus", 200, R"({"ok":true})", true, "Can't Deserialize server response"},
                      AnswerCase{"Created", 201, R"({"status":"ok"})", true, "SendingImpressionData :: OK"},
                      AnswerCase{"NoContent", 204, "", true, "Can't Deserialize server response"},
                      AnswerCase{"Found", 302, "", false, "HTTP 302"},
                      AnswerCase{"PermanentRedirect", 308, "", false, "HTTP 308"},
                      AnswerCase{"ServerFailure", 500, R"({"status":"ok"})", false, "HTTP 500"},
                      AnswerCase{"NotFound", 404, "", false, "HTTP 404"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TrackerTest, ConnectionErrorsAreRetried) {
    StartCore();
    // The server address is read from the local configuration, so it is set before the tracker is
    // made. No answer comes from this port, and that must count as a failed attempt just like a
    // bad status.
    MakeOrbis(Entry(AdImpressionTracker::kServerUrlKey, "http://127.0.0.1:9"));
    auto& tracker = MakeTracker();
    tracker.TrackImpression(Impression("r"), "IronSource", 0.01);
    AwaitAnswer();
    EXPECT_EQ(tracker.PendingCount(), 1u);
    EXPECT_EQ(tracker.FailCount(), 1.f);
}

// A ten-minute outage on simulated time: attempts at 0, 1, 9, 36, 100, 225,
// 441 and 784 seconds; the one at 784 s gets through and resets the delay.
TEST_F(TrackerTest, OutageBackOffIsCubicAndResetsOnDelivery) {
    StartCore();
    // Atomic because the server runs the handler on its own thread while the test loop changes the
    // flag.
    std::atomic<bool> failing{true};
    server_.Post(kPath, [&](const httplib::Request&, httplib::Response& res) {
        res.status = failing ? 503 : 200;
        res.set_content(failing ? "" : R"({"status":"ok"})", "application/json");
    });
    auto& tracker = MakeTracker();
    const double start = engine_->Time().time;
    tracker.TrackImpression(Impression("first"), "IronSource", 0.01);
    tracker.TrackImpression(Impression("second"), "IronSource", 0.01);

    std::vector<double> attempts;
    std::vector<std::string> delivered;
    std::size_t seen = 0;
    // The time limit ends the loop if the queue never empties; the last expected attempt is at 784
    // s, well inside 900.
    while (engine_->Time().time - start < 900 && tracker.PendingCount() > 0) {
        // The answer arrives in real time while the clock is simulated, so a request in flight is
        // settled before the clock moves on. Otherwise the back-off would start at an arbitrary
        // simulated moment.
        if (tracker.IsRequestInFlight()) AwaitAnswer();
        const std::size_t count = server_.RequestCount(kPath);
        for (; seen < count; ++seen) {
            // Rounded because the clock advances in quarter seconds and an attempt starts on the
            // first frame after it is due.
            attempts.push_back(std::round(engine_->Time().time - start));
            const auto body = json::parse(server_.Requests()[seen].body);
            // This reads the flag before the line below updates it, so it still has the value with
            // which the request was answered.
            if (!failing) delivered.push_back(body["impression_id"]);
        }
        // The outage covers the first 600 seconds, so the attempt at 441 s is the last to fail.
        failing = engine_->Time().time - start < 600;
        engine_.Frames(1, 0.25f);
    }
    // After the n-th failure in a row the wait is n cubed seconds: 1, 8, 27, 64, 125, 216 and 343,
    // which add up to 1, 9, 36, 100, 225, 441 and 784. The second 784 is the second record, sent
    // without a wait once the first got through.
    EXPECT_EQ(attempts, (std::vector<double>{0, 1, 9, 36, 100, 225, 441, 784, 784}));
    EXPECT_EQ(delivered, (std::vector<std::string>{"first", "second"}));
    EXPECT_EQ(tracker.FailCount(), 0.f);
    EXPECT_EQ(tracker.PendingCount(), 0u);
}

TEST_F(TrackerTest, PendingRecordsSurviveARestartAndGoFirst) {
    StartCore();
    Answer(500, "");
    {
        auto& tracker = MakeTracker();
        tracker.TrackImpression(Impression("old-1"), "IronSource", 0.01);
        tracker.TrackImpression(Impression("old-2"), "MoPub", 0.01);
        AwaitAnswer();
        EXPECT_EQ(tracker.PendingCount(), 2u);
        // Destroying the object stands for the end of the session. The tracker reference is dead
        // from here on, which is why it lives in its own scope.
        engine_->DestroyNow(trackerObject_);
    }
    // The list was saved to disk at once: a second store on the same file sees it.
    {
        // Reading through a separate store shows what is really in the file, not what the running
        // engine may hold in memory.
        platform::engine_headless::SqlitePreferences disk(engine_->Prefs().DatabaseFile());
        auto stored = json::parse(disk.GetString(AdImpressionTracker::kImpressionListKey));
        ASSERT_EQ(stored.size(), 2u);
        EXPECT_EQ(stored[0]["impression_id"], "old-1");
    }
    // The path depends on the mediation: IronSource records go to the fixture's path and the MoPub
    // record to this general one, so both need a successful answer before the queue can empty.
    server_.On("POST", "/send-data/v1", 200, R"({"status":"ok"})", {}, "application/json");
    Answer(200, R"({"status":"ok"})");
    auto& tracker = MakeTracker();
    // The new tracker has loaded both records before anything is tracked, so "new" joins the queue
    // behind them.
    EXPECT_EQ(tracker.PendingCount(), 2u);
    tracker.TrackImpression(Impression("new"), "IronSource", 0.01);
    Drain();
    std::vector<std::string> order;
    for (const auto& r : server_.Requests())
        if (r.method == "POST") order.push_back(json::parse(r.body)["impression_id"].get<std::string>() + "@" + r.path);
    // Three failed attempts of old-1 came before; the delivered ones are in order.
    ASSERT_GE(order.size(), 3u);
    // Only the last three are compared, since the failed attempts come before them. The path is
    // appended to the id to show that each restored record still goes to the address of its own
    // mediation.
    EXPECT_EQ(std::vector<std::string>(order.end() - 3, order.end()),
              (std::vector<std::string>{"old-1@/send-data/ironsource/v1", "old-2@/send-data/v1",
                                        "new@/send-data/ironsource/v1"}));
    platform::engine_headless::SqlitePreferences disk(engine_->Prefs().DatabaseFile());
    EXPECT_FALSE(disk.HasKey(AdImpressionTracker::kImpressionListKey)) << "each removal is on disk at once";
}

// A list stored by the earlier version (every SDK field as text) loads and
// each record goes out once, as it was stored.
TEST_F(TrackerTest, ARecordStoredWithTextFieldsIsDeliveredOnce) {
    StartCore();
    engine_->Prefs().SetString(AdImpressionTracker::kImpressionListKey,
                               R"([{"impression_id":"legacy","revenue":"0.0125","ad_mediation":"IronSource",)"
                               R"("event_timestamp":"1700000000"}])");
    auto& tracker = MakeTracker();
    Drain();
    // A few more frames after the queue has emptied give a second sending of the same record the
    // chance to show up.
    engine_.Frames(5);
    ASSERT_EQ(server_.RequestCount(kPath), 1u);
    json body = json::parse(server_.Requests().back().body);
    EXPECT_EQ(body["impression_id"], "legacy");
    EXPECT_EQ(body["revenue"], "0.0125");
    // The stored time of the event is kept; stamping the record afresh on loading would lose when
    // the impression happened.
    EXPECT_EQ(body["event_timestamp"], "1700000000");
    EXPECT_EQ(tracker.PendingCount(), 0u);
}

TEST_F(TrackerTest, CorruptStoredListStartsEmpty) {
    StartCore();
    // A list cut off in the middle, which cannot be parsed. It must cost no more than the stored
    // records and one log line.
    engine_->Prefs().SetString(AdImpressionTracker::kImpressionListKey, "[{\"a\":");
    auto& tracker = MakeTracker();
    EXPECT_EQ(tracker.PendingCount(), 0u);
    EXPECT_EQ(engine_->GetConsole()
                  .Find("AdImpressionTracker :: DeserializeImpressions :: Can't Deserialize impression list :: ")
                  .size(),
              1u);
    // This parses but is an object, not a list, and must also give an empty queue. The tracker
    // already exists, so Initialize is called again to make it read the new value.
    engine_->Prefs().SetString(AdImpressionTracker::kImpressionListKey, R"({"not":"a list"})");
    tracker.Initialize();
    EXPECT_EQ(tracker.PendingCount(), 0u);
}

TEST(ImpressionServerUrlTest, HttpsOrLoopbackHttpOnly) {
    struct Case {
        const char* url;
        bool ok;
    };
    for (const auto& c :
         {Case{"https://impressions.marlowbyte.com", true}, Case{"https://10.0.0.1:8443/x", true},
          Case{"http://127.0.0.1", true}, Case{"http://127.0.0.1:8080", true}, Case{"http://127.0.0.1:8080/base", true},
          Case{"http://impressions.marlowbyte.com", false}, Case{"http://127.0.0.1.evil.example", false},
          Case{"http://127.0.0.1:80@evil.example", false}, Case{"http://127.0.0.1@evil.example", false},
          Case{"http://127.0.0.1:", false}, Case{"ftp://127.0.0.1", false}, Case{"https://", false}, Case{"", false},
          Case{"https://a b", false}})
        EXPECT_EQ(AdImpressionTracker::IsAcceptableServerUrl(c.url), c.ok) << c.url;
}

TEST_F(TrackerTest, RefusedServerAddressFallsBackToTheDefault) {
    StartCore();
    // Plain http to a host other than the loopback address, so the configured value must be logged
    // as refused and the built-in address used instead.
    MakeOrbis(Entry(AdImpressionTracker::kServerUrlKey, "http://collector.example"));
    Answer(500, "");
    auto& tracker = MakeTracker();
    EXPECT_EQ(tracker.ServerUrl(), AdImpressionTracker::kDefaultServerUrl);
    EXPECT_EQ(engine_->GetConsole().Find("http://collector.example refused").size(), 1u);
}

}  // namespace
