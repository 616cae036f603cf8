// The simulator's players answer consent as the profile says, and the
// backend's privacy ledger shows what the SDK then sent: a device that
// limits ad tracking never sends its identifier, and with analytics denied
// no Fenn display event goes out and the analytics vendor collects nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "temp_dir.h"
#include "tool_runner.h"

namespace {

using nlohmann::json;
using velmora::testing::RunBuiltProgram;
using velmora::testing::TempDir;
using velmora::testing::TussleSimPath;

json Session(TempDir& dir, const std::string& name, const std::string& profile, const std::string& seconds,
             const std::string& device = std::string()) {
    const auto player = dir.Write(name + "-player.json", profile);
    const auto out = dir / (name + ".json");
    std::vector<std::string> args{"--seconds", seconds,         "--no-progress", "--no-timeline",
                                  "--player",  player.string(), "--json",        out.string()};
    if (!device.empty()) args.insert(args.end(), {"--data-dir", (dir / device).string()});
    auto r = RunBuiltProgram(TussleSimPath(), args);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    std::ifstream in(out);
    return json::parse(in, nullptr, false);
}

// Sum of one field's counter over the ledger rows that pass `keep`.
template <class Keep>
int Sent(const json& rows, const std::string& field, const char* counter, Keep keep) {
    int n = 0;
    for (const auto& r : rows)
        if (keep(r) && r["fields"].contains(field)) n += r["fields"][field][counter].get<int>();
    return n;
}
int Sent(const json& rows, const std::string& field, const char* counter = "sent") {
    return Sent(rows, field, counter, [](const json&) { return true; });
}
int Requests(const json& rows, const std::string& route, const std::string& analytics) {
    int n = 0;
    for (const auto& r : rows)
        if (r["route"] == route && (analytics.empty() || r["analytics"] == analytics)) n += r["requests"].get<int>();
    return n;
}

TEST(TussleSimPrivacy, LimitedAdTrackingSendsOnlyTheAllZeroIdentifier) {
    TempDir dir;
    // The ledger sees the device's identifier when tracking is allowed...
    const json allowed = Session(dir, "allowed", "{}", "90");
    const json& open = allowed["privacy"]["requests"];
    EXPECT_EQ(allowed["privacy"]["group"], "popup accepted");
    EXPECT_GT(Sent(open, "idfa", "device"), 0) << open.dump(1);
    EXPECT_GT(Sent(open, "tracking_idfa", "device"), 0) << open.dump(1);
    EXPECT_GT(Sent(open, "appsflyer_id"), 0);
    EXPECT_GT(Sent(open, "device_language"), 0);

    // ...and with ad tracking limited every identifier sent is all zeros.
    const json limited = Session(dir, "limited", R"({"limitAdTrackingRate": 1})", "90");
    const json& rows = limited["privacy"]["requests"];
    EXPECT_EQ(limited["privacy"]["group"], "popup accepted, ad tracking limited");
    EXPECT_EQ(limited["privacy"]["consentAtEnd"]["advertisingId"], "denied");
    for (const char* field : {"idfa", "tracking_idfa"}) {
        EXPECT_GT(Sent(rows, field), 0) << field << " never sent: the check would be empty\n" << rows.dump(1);
        EXPECT_EQ(Sent(rows, field, "zero"), Sent(rows, field)) << field << "\n" << rows.dump(1);
    }
    EXPECT_EQ(Sent(rows, "device_advertising_id"), 0) << "the device's identifier travelled under another key";
}

TEST(TussleSimPrivacy, AnalyticsTurnedOffStopsDisplayEventsAndCollection) {
    TempDir dir;
    const std::string profile = R"({"analyticsOffRate": 1})";
    const json first = Session(dir, "first", profile, "120", "device");
    const json& p = first["privacy"];
    EXPECT_EQ(p["group"], "analytics off in settings");
    ASSERT_TRUE(p["analyticsOffAt"].is_number()) << p.dump(1);
    EXPECT_EQ(p["consentAtEnd"]["analytics"], "denied");
    // After the settings screen no display event goes out, while ads go on.
    EXPECT_EQ(Requests(p["requests"], "POST /api/event", "denied"), 0) << p["requests"].dump(1);
    EXPECT_GT(Requests(p["requests"], "GET /impression/*", "denied"), 0) << "ads went on after the switch";
    EXPECT_GT(p["analyticsEvents"]["afterAnalyticsOff"].get<int>(), 0);
    EXPECT_EQ(p["analyticsEvents"]["collectedAfterAnalyticsOff"].get<int>(), 0) << p.dump(1);

    // The returning player starts with analytics denied: the SDK keeps the
    // vendor's collection off and sends no display event all session.
    const json again = Session(dir, "again", profile, "120", "device");
    const json& q = again["privacy"];
    EXPECT_EQ(Requests(q["requests"], "POST /api/event", ""), 0) << q["requests"].dump(1);
    EXPECT_GT(again["impressions"]["shown"].get<int>(), 0);
    EXPECT_EQ(q["analyticsEvents"]["collected"].get<int>(), 0) << q.dump(1);
    EXPECT_GT(q["analyticsEvents"]["notCollected"].get<int>(), 0) << q.dump(1);
}

TEST(TussleSimPrivacy, APopulationIsSummarizedByConsentGroup) {
    TempDir dir;
    const auto player = dir.Write("mix.json",
                                  R"({"limitAdTrackingRate": 0.3, "popupAcceptRate": 0.7, "analyticsOffRate": 0.4})");
    const auto out = dir / "population.json";
    auto r = RunBuiltProgram(TussleSimPath(), {"--players", "16", "--seconds", "40", "--jobs", "4", "--no-progress",
                                               "--player", player.string(), "--json", out.string()});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    std::ifstream in(out);
    const json population = json::parse(in);
    const json& groups = population["aggregate"]["consentGroups"];
    int sessions = 0;
    for (auto& [name, g] : groups.items()) {
        sessions += g["sessions"].get<int>();
        EXPECT_NE(r.out.find("consent group     " + name + ": "), std::string::npos) << r.out;
        // Never answering leaves analytics unknown: the vendor never collects.
        if (name.rfind("popup never answered", 0) == 0) {
            EXPECT_EQ(g["analyticsEvents"]["collected"].get<int>(), 0) << name;
        }
        if (name.find("ad tracking limited") != std::string::npos) {
            EXPECT_EQ(Sent(g["requests"], "idfa", "device") + Sent(g["requests"], "tracking_idfa", "device"), 0)
                << name;
        }
    }
    EXPECT_EQ(sessions, 16);
    EXPECT_GE(groups.size(), 3u) << groups.dump(1);
}

}  // namespace
