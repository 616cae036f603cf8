// tussle-sim as a whole: a scripted session over the embedded backend, its
// summary and report, failure drills, bad input, another backend, and
// populations split into shards.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "loopback_server.h"
#include "temp_dir.h"
#include "tiny_png.h"
#include "tool_runner.h"

namespace {

using nlohmann::json;
using velmora::testing::RunBuiltProgram;
using velmora::testing::TempDir;
using velmora::testing::TussleSimPath;

// Parses without exceptions: bad text gives a discarded value, and the check then reports the path
// and the text. It does not stop the caller, which goes on with that value.
json ReadJson(const std::filesystem::path& p) {
    std::ifstream in(p);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    auto j = json::parse(text, nullptr, false);
    EXPECT_FALSE(j.is_discarded()) << p << ": " << text;
    return j;
}

// The summary is const here, so a missing key is not created on access: the kind must be present
// in it.
int Shown(const json& s, const char* kind) { return s["ads"][kind]["house"]["shown"].get<int>(); }

TEST(TussleSimSession, PlaysHouseAdsOverTheEmbeddedBackendAndRepeatsForASeed) {
    TempDir dir;
    const std::vector<std::string> args = {"--seconds", "75", "--seed", "5", "--no-progress"};
    auto withJson = [&](const std::string& name) {
        auto a = args;
        a.insert(a.end(), {"--json", (dir / name).string(), "--data-dir", (dir / ("device-" + name)).string()});
        return a;
    };
    auto r = RunBuiltProgram(TussleSimPath(), withJson("a.json"));
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    for (const char* expected :
         {"consent  AdvertisingIdentifier Granted", "remote   INTERSTITIAL_ADS_INTERVAL = 30",
          "fenn     queue asked (attempt 1 of 3)", "fenn     queue answered: ads for interstitial",
          "download http://127.0.0.1:", "ads      banner shown (house)", "ads      interstitial shown (mediation)",
          "house/mediation", "result: OK"})
        EXPECT_NE(r.out.find(expected), std::string::npos) << "missing: " << expected << "\n" << r.out;

    // The game's three fetches at start each load the table; the values show once.
    auto occurrences = [&](const std::string& text) {
        int n = 0;
        for (auto at = r.out.find(text); at != std::string::npos; at = r.out.find(text, at + 1)) ++n;
        return n;
    };
    EXPECT_EQ(occurrences("remote   INTERSTITIAL_ADS_INTERVAL = 30"), 1) << r.out;
    EXPECT_EQ(occurrences("remote   table loaded: "), 1) << r.out;
    EXPECT_EQ(occurrences("remote   table loaded again (fetch 3): 7 entries, unchanged"), 1) << r.out;

    const json a = ReadJson(dir / "a.json");
    EXPECT_EQ(a["kind"], "session");
    EXPECT_GE(Shown(a, "banner"), 1);
    EXPECT_GE(a["ads"]["interstitial"]["mediation"]["shown"].get<int>(), 2);
    EXPECT_EQ(a["impressions"]["pending"], 0);
    // Every impression reached the backend once: a tracking GET or a Fenn display event.
    EXPECT_EQ(a["impressions"]["posted"].get<int>() + a["impressions"]["trackingHits"].get<int>(),
              a["impressions"]["shown"].get<int>());
    EXPECT_GE(a["downloads"]["done"].get<int>(), 7);
    EXPECT_EQ(a["fenn"]["queueAttempts"], 1);
    // The interval of the remote table holds between interstitials.
    for (const auto& gap : a["interstitialIntervals"]) EXPECT_GE(gap.get<double>(), 30.0);
    EXPECT_EQ(a["clicks"], a["storeLinks"]);

    // The same seed on a fresh device: the same summary.
    auto again = RunBuiltProgram(TussleSimPath(), withJson("b.json"));
    ASSERT_EQ(again.exitCode, 0) << again.out;
    EXPECT_EQ(a, ReadJson(dir / "b.json"));
}

// The summary comes from the SDK's typed events: with the text of every SDK
// log line rewritten, it is the same; a failing backend's drill too.
TEST(TussleSimSession, RewrittenLogTextLeavesTheSummaryUnchanged) {
    TempDir dir;
    for (const std::vector<std::string>& drill :
         {std::vector<std::string>{}, std::vector<std::string>{"--fail", "fenn"}}) {
        auto run = [&](const std::string& name, bool rewrite) {
            std::vector<std::string> args = {"--seconds",          "75", "--seed", "5", "--no-progress", "--json",
                                             (dir / name).string()};
            args.insert(args.end(), drill.begin(), drill.end());
            if (rewrite) args.push_back("--rewrite-sdk-log");
            auto r = RunBuiltProgram(TussleSimPath(), args);
            EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
            return r.out;
        };
        const std::string plain = run("plain.json", false), rewritten = run("rewritten.json", true);
        // The drill's warnings reach the timeline as the console has them.
        if (!drill.empty())
            EXPECT_NE(rewritten.find("(rewritten) "), std::string::npos) << "the rewrite reached no line";
        EXPECT_EQ(plain.find("(rewritten) "), std::string::npos);
        const json a = ReadJson(dir / "plain.json"), b = ReadJson(dir / "rewritten.json");
        EXPECT_EQ(a, b);
        EXPECT_GE(a["fenn"]["queueAttempts"].get<int>(), 1);
        EXPECT_GE(a["downloads"]["done"].get<int>() + a["backendFailures"].size(), 1u);
    }
}

// The game's state machine starts Orbis; a short run plays house ads from the
// cross-promotion service and mediation ads from the simulated mediation SDK,
// whose impression records reach the backend's collection route.
TEST(TussleSimSession, AShortRunPlaysHouseAndMediationAds) {
    TempDir dir;
    auto r = RunBuiltProgram(TussleSimPath(),
                             {"--seconds", "120", "--no-progress", "--json", (dir / "s.json").string()});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    for (const char* expected :
         {"object created: Orbis", "game     state Menu", "game     state Win", "game     state RewardedOffer",
          "ads      rewarded shown (mediation)", "impression record posted to the collection server",
          // The facade's banner strip: house turns, the mediation banner's life.
          "banner   turn 1: house banner", "ads      banner shown (house)", "banner   mediation banner load",
          "banner   mediation banner loaded", "ads      banner displayed (mediation)", "(refresh timer)",
          "banner   mediation banner refresh (network)"})
        EXPECT_NE(r.out.find(expected), std::string::npos) << "missing: " << expected << "\n" << r.out;
    const json s = ReadJson(dir / "s.json");
    EXPECT_GE(s["split"]["house"].get<int>(), 1);
    EXPECT_GE(s["split"]["mediation"].get<int>(), 1);
    EXPECT_GE(s["ads"]["rewarded"]["mediation"]["shown"].get<int>(), 1);
    EXPECT_EQ(s["impressions"]["mediationShown"], s["split"]["mediation"]);
    // One record per mediation impression, posted to /send-data.
    EXPECT_EQ(s["impressions"]["mediationPosted"], s["impressions"]["mediationShown"]);
    EXPECT_EQ(s["collection"]["posted"], s["impressions"]["mediationShown"]);
    EXPECT_EQ(s["impressions"]["pending"], 0);
    EXPECT_GE(s["banner"]["turns"]["house"].get<int>(), 1);
    EXPECT_GE(s["banner"]["turns"]["mediation"].get<int>(), 1);
    EXPECT_GE(s["banner"]["mediation"]["refreshes"].get<int>(), 1);
    // One mediation banner shown per fill (the first load and each refresh).
    EXPECT_EQ(s["ads"]["banner"]["mediation"]["shown"], s["banner"]["mediation"]["loaded"]);
    EXPECT_GE(s["ads"]["banner"]["house"]["shown"].get<int>(), 1);
}

// Mediation impressions earn the player profile's eCPMs: a default
// ten-minute session passes the first revenue floor, and the summary, the
// report and a population's aggregate show the milestone.
TEST(TussleSimSession, ADefaultRunReachesTheFirstRevenueMilestone) {
    TempDir dir;
    auto r = RunBuiltProgram(
        TussleSimPath(), {"--no-progress", "--json", (dir / "s.json").string(), "--report", (dir / "s.html").string()});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    const json s = ReadJson(dir / "s.json");
    ASSERT_GE(s["revenueMilestones"].size(), 1u) << s.dump(1);
    EXPECT_EQ(s["revenueMilestones"][0], "ad_revenue_over_0_1");
    EXPECT_GT(s["revenue"]["session"].get<double>(), 0.1);
    EXPECT_EQ(s["revenue"]["lifetime"], s["revenue"]["session"]) << "a fresh device";
    EXPECT_EQ(s["revenue"]["paidImpressions"], s["impressions"]["mediationShown"]);
    EXPECT_NE(r.out.find("revenue  milestone ad_revenue_over_0_1"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("revenue milestones ad_revenue_over_0_1"), std::string::npos) << r.out;
    EXPECT_NE(
        dir.Read(dir / "s.html").find("<th class=\"l\">revenue milestones</th><td class=\"l\">ad_revenue_over_0_1"),
        std::string::npos);

    auto p = RunBuiltProgram(TussleSimPath(),
                             {"--players", "3", "--jobs", "3", "--no-progress", "--json", (dir / "p.json").string()});
    ASSERT_EQ(p.exitCode, 0) << p.out << p.err;
    const json population = ReadJson(dir / "p.json");
    int reached = 0;
    for (const auto& session : population["sessions"])
        for (const auto& m : session["revenueMilestones"]) reached += m == "ad_revenue_over_0_1";
    EXPECT_GE(reached, 1);
    EXPECT_EQ(population["aggregate"]["revenueMilestonesReached"].value("ad_revenue_over_0_1", 0), reached);
}

// --startup-profile times the phases from the process start to the first ad
// requests, in order, and each registry service; the summary stays the seed's.
TEST(TussleSimSession, TheStartupProfileShowsWhereTheTimeGoes) {
    TempDir dir;
    auto run = [&](const std::string& name, bool profile) {
        std::vector<std::string> args = {"--seconds",     "3",      "--no-progress",
                                         "--no-timeline", "--json", (dir / name).string()};
        if (profile) args.push_back("--startup-profile");
        auto r = RunBuiltProgram(TussleSimPath(), args);
        EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
        return r.out;
    };
    const std::string out = run("profiled.json", true);
    const auto table = out.find("Start-up profile (cold data directory)");
    ASSERT_NE(table, std::string::npos) << out;
    std::size_t at = table;
    for (const char* phase : {"embedded backend listening", "engine created", "registry: first service starts",
                              "registry initialized", "consent: advertising identifier decided",
                              "first ad request: house-ad queue (Fenn)", "consent: analytics decided (privacy dialog)",
                              "first ad request: mediation load", "Velmora.Consent.IConsentService", "all services"}) {
        const auto next = out.find(phase, at);
        EXPECT_NE(next, std::string::npos) << "missing or out of order: " << phase << "\n" << out.substr(table);
        if (next != std::string::npos) at = next;
    }
    EXPECT_EQ(run("plain.json", false).find("Start-up profile"), std::string::npos);
    EXPECT_EQ(ReadJson(dir / "profiled.json"), ReadJson(dir / "plain.json"));
    auto population = RunBuiltProgram(TussleSimPath(), {"--players", "2", "--startup-profile"});
    EXPECT_EQ(population.exitCode, 2);
}

// "FennInterstitialInterval" N: every N-th interstitial the facade shows is a
// house ad (the embedded backend always has one ready), the others mediation.
TEST(TussleSimSession, TheRemoteIntervalChangesTheHouseShareOfInterstitials) {
    TempDir dir;
    auto run = [&](const char* levels) {
        dir.Write(std::string("remote-") + levels + ".json",
                  std::string(R"({"INTERSTITIAL_ADS_INTERVAL":"0","FennInterstitialInterval":")") + levels + "\"}");
        const auto out = dir / (std::string("s-") + levels + ".json");
        auto r = RunBuiltProgram(
            TussleSimPath(), {"--seconds", "60", "--no-progress", "--no-timeline", "--remote",
                              (dir / (std::string("remote-") + levels + ".json")).string(), "--json", out.string()});
        EXPECT_EQ(r.exitCode, 0) << r.out;
        return ReadJson(out);
    };
    const json every = run("1"), third = run("3");
    auto shown = [](const json& s, const char* source) { return s["ads"]["interstitial"][source]["shown"].get<int>(); };
    EXPECT_GE(shown(every, "house"), 3);
    EXPECT_EQ(shown(every, "mediation"), 0);
    const int all = shown(third, "house") + shown(third, "mediation");
    EXPECT_GE(all, 6);
    EXPECT_EQ(shown(third, "house"), all / 3) << third["adEvents"].dump();
}

TEST(TussleSimSession, ThePlayerProfileDecidesSkipsAndClicks) {
    TempDir dir;
    const auto profile = dir.Write("player.json", R"({"skipRate": 1, "clickRate": 0, "rewardedAcceptRate": 1,
                                                      "rewardedEveryLevels": 2, "levelSeconds": 4})");
    // Every second rewarded video the facade shows is a house ad.
    const auto remote = dir.Write("remote.json", R"({"FennRewardedInterval": "2", "CP_ACTIVE": "TRUE"})");
    auto r = RunBuiltProgram(
        TussleSimPath(), {"--seconds", "60", "--no-progress", "--no-timeline", "--player", profile.string(), "--remote",
                          remote.string(), "--json", (dir / "s.json").string()});
    ASSERT_EQ(r.exitCode, 0) << r.out;
    const json s = ReadJson(dir / "s.json");
    // Both sources follow the skip rate.
    for (const char* source : {"house", "mediation"}) {
        const auto& rewarded = s["ads"]["rewarded"][source];
        EXPECT_GE(rewarded["shown"].get<int>(), 2) << source;
        EXPECT_EQ(rewarded["skipped"], rewarded["shown"]) << source;
        EXPECT_EQ(rewarded["rewarded"], 0) << source;
    }
    EXPECT_NE(r.out.find("rewarded videos   house 0 rewarded"), std::string::npos) << r.out;
    EXPECT_EQ(s["clicks"], 0);
    EXPECT_EQ(s["storeLinks"], 0);
}

// These seeds ended with a house banner on screen: its plug-in's last event
// reached the cross-promotion service after its controller had gone.
TEST(TussleSimSession, ASessionEndingOnAHouseBannerTearsDownCleanly) {
    for (const char* seed : {"164", "193"}) {
        auto r = RunBuiltProgram(TussleSimPath(), {"--seed", seed, "--no-progress"});
        EXPECT_EQ(r.exitCode, 0) << "seed " << seed << "\n"
                                 << r.out.substr(r.out.size() > 3000 ? r.out.size() - 3000 : 0);
        EXPECT_EQ(r.out.find("controller is not set"), std::string::npos) << "seed " << seed;
    }
}

// The arguments are added to a common short run, and each expected text must appear in its output.
struct DrillCase {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> expected;
};

class TussleSimDrill : public ::testing::TestWithParam<DrillCase> {};

// A failing backend never fails the run: the summary says what was retried and what is pending.
TEST_P(TussleSimDrill, FinishesAndSaysWhatIsPending) {
    const auto& c = GetParam();
    std::vector<std::string> args = {"--seconds", "12", "--no-progress"};
    // Appended behind the common arguments, so a case names only what it breaks.
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto r = RunBuiltProgram(TussleSimPath(), args);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    for (const auto& e : c.expected) EXPECT_NE(r.out.find(e), std::string::npos) << "missing: " << e << "\n" << r.out;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TussleSimDrill,
    ::testing::Values(
        DrillCase{"FennAnswers500",
                  {"--fail", "fenn"},
                  {"3 queue attempt(s) (2 retried), queue NOT answered", "Fenn queue: 3 attempts (2 retried), no ads",
                   "Fenn queue answers 500"}},
        DrillCase{"RemoteTableUnreachable",
                  {"--fail", "remote"},
                  {"remote table not loaded: the game ran on the shipped defaults", "remote table unreachable"}},
        DrillCase{"CollectionDown", {"--fail", "collection"}, {"collection server down", "result: OK"}},
        // Every error a hostile backend causes is put down to its answer.
        DrillCase{"HostileDroppedAnswers",
                  {"--hostile", "drop"},
                  {"backend failures  ", "Fenn queue: connection dropped", "result: OK"}},
        DrillCase{"HostileBadElements",
                  {"--hostile", "bad-elements"},
                  {"Fenn queue: unreadable answer (elements that do not read as a queue's)", "result: OK"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TussleSimSession, BadInputFilesAreRefusedWithTheReadersMessage) {
    TempDir dir;
    struct Case {
        const char* option;
        const char* content;
        const char* message;
    };
    for (const Case& c :
         {Case{"--remote", "{\"A\": 1}", "the value of 'A' is not a string"},
          Case{"--remote", "{\"A\": ", "remote table"}, Case{"--remote", "[]", "must be a JSON object"},
          Case{"--player", "{\"skipRate\": 2}", "skipRate must be between 0 and 1"},
          Case{"--player", "{\"levelSecs\": 2}", "unknown key 'levelSecs'"},
          Case{"--player", "not json", "player profile"},
          Case{"--player", "{\"ecpmRewarded\": -1}", "ecpmRewarded must be USD per thousand"},
          Case{"--backend-profile", "{\"fennStatus\": 42}", "fennStatus must be 0 or an HTTP status"}}) {
        const auto file = dir.Write("input.json", c.content);
        auto r = RunBuiltProgram(TussleSimPath(), {c.option, file.string(), "--seconds", "1"});
        EXPECT_EQ(r.exitCode, 2) << c.option << " " << c.content;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.option << " " << c.content << "\n" << r.err;
    }
}

// With --backend every address the SDK calls is derived from that server's.
TEST(TussleSimSession, AnotherBackendServesEveryService) {
    velmora::testing::LoopbackServer server;
    server.On("POST", "/api/queue", 204);
    server.On("GET", "/remote-config", 200, R"({"CONTROLS_TYPE":"2"})", {}, "application/json");
    server.On("GET", "/assets/logo.png", 200, velmora::testing::TinyPng(), {}, "image/png");
    auto r = RunBuiltProgram(TussleSimPath(), {"--seconds", "3", "--no-progress", "--backend", server.BaseUrl() + "/"});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(server.RequestCount("/api/queue"), 1u) << r.out;
    EXPECT_GE(server.RequestCount("/remote-config"), 1u);
    EXPECT_EQ(server.RequestCount("/assets/logo.png"), 1u);
    EXPECT_NE(r.out.find("backend  external at " + server.BaseUrl()), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("fenn     queue answered: no ads for this app"), std::string::npos) << r.out;
}

// An outside backend whose queue fails: the failures are the backend's
// answers, shown with what was retried, and the run still ends OK.
TEST(TussleSimSession, AnOutsideBackendThatFailsIsReportedNotFailed) {
    velmora::testing::LoopbackServer server;
    server.On("POST", "/api/queue", 500);
    server.On("GET", "/remote-config", 200, R"({"CONTROLS_TYPE":"2"})", {}, "application/json");
    server.On("POST", "/send-data/ironsource/v1", 200, R"({"status": "ok"})", {}, "application/json");
    server.On("GET", "/probe", 200);
    TempDir dir;
    auto r = RunBuiltProgram(TussleSimPath(), {"--seconds", "12", "--no-progress", "--backend", server.BaseUrl() + "/",
                                               "--json", (dir / "s.json").string()});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(server.RequestCount("/api/queue"), 3u) << r.out;
    const json s = ReadJson(dir / "s.json");
    EXPECT_EQ(s["fenn"]["queueAttempts"], 3);
    EXPECT_EQ(s["split"]["house"], 0);
    EXPECT_NE(s["backendFailures"].dump().find("Fenn queue: HTTP 500, given up"), std::string::npos) << s.dump(1);
    EXPECT_NE(r.out.find("Fenn queue: 3 attempts (2 retried), no ads from the queue"), std::string::npos) << r.out;
}

// The request log of the embedded backend for drills: a line per request and
// one per answer; collection posts held by the slow mode show their arrival,
// the end of the hold and the answer, under the record's id.
TEST(TussleSimSession, TheEmbeddedBackendLogsEachRequestWithItsRecordAndAnswerTimes) {
    TempDir dir;
    const auto log = dir / "requests.jsonl";
    const auto profile = dir.Write("profile.json",
                                   R"({"requestLog": ")" + log.string() +
                                       R"(", "hostile": {"mode": "slow", "routes": ["collection"], "seconds": 0.2}})");
    auto r = RunBuiltProgram(
        TussleSimPath(), {"--seconds", "120", "--no-progress", "--no-timeline", "--backend-profile", profile.string()});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    std::ifstream in(log);
    std::map<std::string, std::vector<json>> byId;
    std::set<std::string> paths;
    int requests = 0, answers = 0;
    for (std::string line; std::getline(in, line);) {
        const json e = json::parse(line, nullptr, false);
        ASSERT_FALSE(e.is_discarded()) << line;
        ASSERT_TRUE(e.contains("t") && e.contains("path") && e.contains("outcome")) << line;
        const std::string outcome = e["outcome"];
        ++(outcome == "answered" ? answers : requests);
        paths.insert(e["path"].get<std::string>());
        if (e.contains("id")) byId[e["id"].get<std::string>()].push_back(e);
    }
    EXPECT_TRUE(paths.count("/api/queue") && paths.count("/remote-config")) << r.out;
    EXPECT_GT(requests, 0);
    EXPECT_GT(answers, 0);
    ASSERT_FALSE(byId.empty()) << "no collection post in the log\n" << r.out;
    for (const auto& [id, lines] : byId) {
        ASSERT_EQ(lines.size(), 3u) << id;
        EXPECT_EQ(lines[0]["outcome"], "in-flight");
        EXPECT_EQ(lines[1]["outcome"], "ok");
        EXPECT_EQ(lines[2]["outcome"], "answered");
        EXPECT_GE(lines[1]["t"].get<double>() - lines[0]["t"].get<double>(), 0.19) << id;
        EXPECT_GE(lines[2]["t"].get<double>(), lines[1]["t"].get<double>()) << id;
    }
}

// A population split into shards and merged equals the unsplit run.
TEST(TussleSimPopulation, ShardsMergeIntoTheSingleMachineRun) {
    TempDir dir;
    const std::vector<std::string> common = {"--players", "5", "--seconds", "20", "--seed", "11", "--no-progress"};
    auto run = [&](std::vector<std::string> extra) {
        auto args = common;
        args.insert(args.end(), extra.begin(), extra.end());
        auto r = RunBuiltProgram(TussleSimPath(), args);
        EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
        return r;
    };
    auto whole = run(
        {"--jobs", "3", "--json", (dir / "whole.json").string(), "--report", (dir / "whole.html").string()});
    EXPECT_NE(whole.out.find("ads per session"), std::string::npos) << whole.out;
    run({"--jobs", "2", "--shard", "1/2", "--json", (dir / "s1.json").string()});
    run({"--jobs", "1", "--shard", "2/2", "--no-pin", "--json",
         (dir / "s2.json").string()});  // pinned or not: the same sessions
    EXPECT_EQ(ReadJson(dir / "s1.json")["sessions"].size(), 3u);

    auto merged = RunBuiltProgram(TussleSimPath(), {"merge", (dir / "s2.json").string(), (dir / "s1.json").string(),
                                                    "--json", (dir / "merged.json").string()});
    ASSERT_EQ(merged.exitCode, 0) << merged.out << merged.err;
    const json w = ReadJson(dir / "whole.json");
    EXPECT_EQ(w["sessions"].size(), 5u);
    EXPECT_EQ(ReadJson(dir / "merged.json"), w);
    // Seeds differ per player: not every session is the same.
    std::set<std::string> distinct;
    for (const auto& s : w["sessions"]) distinct.insert(s["ads"].dump());
    EXPECT_GT(distinct.size(), 1u);
    EXPECT_NE(dir.Read(dir / "whole.html").find("class=\"histogram\""), std::string::npos);

    // A shard twice is refused.
    auto twice = RunBuiltProgram(TussleSimPath(), {"merge", (dir / "s1.json").string(), (dir / "s1.json").string()});
    EXPECT_EQ(twice.exitCode, 2);
    EXPECT_NE(twice.err.find("appears in more than one summary"), std::string::npos) << twice.err;
}

}  // namespace
