// `tussle-sim compare`: the same players under two remote tables, paired
// by seed. The same table twice differs in nothing; two tables that change
// the house share of interstitials differ where they must; compare shards merge into
// the unsplit comparison; bad arms are refused.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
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

// Path of one of the remote tables in the source tree. The file's name without its extension is
// also the label its arm gets in the results.
std::string WhatIf(const char* name) {
    return (std::filesystem::path(VELMORA_SOURCE_DIR) / "demo/backend/what-if" / name).string();
}

// Parses without exceptions: a missing or malformed file gives a discarded value, and the first
// lookup by key in it then throws and fails the test.
json Read(const std::filesystem::path& p) {
    std::ifstream in(p);
    return json::parse(in, nullptr, false);
}

// Finds a figure by its exact name in the first comparison, or gives null. The pointer leads into
// the caller's document, so that document has to outlive it.
const json* Figure(const json& compare, const std::string& name) {
    for (const auto& f : compare["comparison"][0]["figures"])
        if (f["figure"] == name) return &f;
    return nullptr;
}

// Puts the shared settings before the test's own arguments. The subcommand comes first, and eight
// players over 150 simulated seconds keep a run short.
std::vector<std::string> Args(std::vector<std::string> extra) {
    std::vector<std::string> args{"compare", "--players", "8", "--seconds", "150", "--jobs", "4", "--no-progress"};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
}

TEST(TussleSimCompare, TheSameTableTwiceDiffersInNothing) {
    TempDir dir;
    const std::string table = WhatIf("interstitial-every-third-level.json");
    auto r = RunBuiltProgram(TussleSimPath(),
                             Args({"--remote", table, "--remote", table, "--json", (dir / "aa.json").string()}));
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    const json c = Read(dir / "aa.json");
    ASSERT_EQ(c["comparison"].size(), 1u);
    EXPECT_EQ(c["comparison"][0]["players"], 8);
    for (const auto& f : c["comparison"][0]["figures"]) {
        // A figure without a difference holds null here, and reading null as a double would throw.
        if (f["difference"].is_null()) continue;
        EXPECT_EQ(f["difference"].get<double>(), 0.0) << f.dump();
        EXPECT_EQ(f["low"].get<double>(), 0.0) << f.dump();
        EXPECT_EQ(f["high"].get<double>(), 0.0) << f.dump();
        EXPECT_FALSE(f["marked"].get<bool>()) << f.dump();
    }
    // The summary line counts the marked figures, and a marked row ends in a star. With equal arms
    // the count is 0 and no row has the star.
    EXPECT_NE(r.out.find(" 0 of "), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("  *\n"), std::string::npos) << r.out;
}

TEST(TussleSimCompare, TheHouseInterstitialRuleShowsAndShardsMergeIntoTheWhole) {
    TempDir dir;
    // The order matters: a difference is the second arm minus the first, so a figure that falls
    // under the every-third-level table comes out negative.
    const std::vector<std::string> arms{"--remote", WhatIf("interstitial-every-level.json"), "--remote",
                                        WhatIf("interstitial-every-third-level.json")};
    // Starts from a fresh copy of the arms on each call, so the whole run and the shards differ
    // only in the extra arguments and in the output file.
    auto withJson = [&](const std::string& name, std::vector<std::string> more) {
        auto a = arms;
        a.insert(a.end(), more.begin(), more.end());
        a.insert(a.end(), {"--json", (dir / name).string()});
        return Args(a);
    };
    auto whole = RunBuiltProgram(TussleSimPath(), withJson("whole.json", {"--report", (dir / "whole.html").string()}));
    ASSERT_EQ(whole.exitCode, 0) << whole.out << whole.err;
    const json c = Read(dir / "whole.json");
    EXPECT_EQ(c["arms"][0]["label"], "interstitial-every-level");
    // A house interstitial at every show against every third: fewer house
    // interstitials, more from mediation, and the players get further.
    const json* house = Figure(c, "shown: interstitial (house)");
    const json* mediation = Figure(c, "shown: interstitial (mediation)");
    const json* levels = Figure(c, "levels played");
    // Stops here if a figure is missing, since the checks below read through these pointers.
    ASSERT_TRUE(house && mediation && levels);
    // The sign is tested at the end of the interval nearest to zero: a high below 0 puts the whole
    // interval below 0, which is stronger than a negative difference. For the two figures expected
    // to rise, the low end is tested.
    EXPECT_LT((*house)["high"].get<double>(), 0) << house->dump();
    EXPECT_TRUE((*house)["marked"].get<bool>());
    EXPECT_GT((*mediation)["low"].get<double>(), 0) << mediation->dump();
    EXPECT_GT((*levels)["low"].get<double>(), 0) << levels->dump();
    for (const auto& f : c["comparison"][0]["figures"]) {
        if (!f["difference"].is_number()) continue;
        EXPECT_TRUE(f["low"].get<double>() <= f["difference"].get<double>() &&
                    f["difference"].get<double>() <= f["high"].get<double>())
            << f.dump();
    }
    EXPECT_NE(whole.out.find("interstitials shown"), std::string::npos) << whole.out;
    EXPECT_NE(whole.out.find("  *\n"), std::string::npos) << whole.out;

    for (const char* k : {"1/3", "2/3", "3/3"}) {
        // The first character of the shard argument names the file: "2/3" writes shard-2.json, one
        // of the three names the merge below reads.
        auto r = RunBuiltProgram(TussleSimPath(), withJson(std::string("shard-") + k[0] + ".json", {"--shard", k}));
        ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    }
    auto merged = RunBuiltProgram(TussleSimPath(),
                                  {"merge", (dir / "shard-1.json").string(), (dir / "shard-2.json").string(),
                                   (dir / "shard-3.json").string(), "--json", (dir / "merged.json").string()});
    ASSERT_EQ(merged.exitCode, 0) << merged.out << merged.err;
    // The comparison has to be equal in full, intervals included, and not just close. Eight
    // players do not divide evenly by three, so shards of unequal size are covered too.
    EXPECT_EQ(Read(dir / "merged.json")["comparison"], c["comparison"]);
    // A shard of a comparison does not merge with a population.
    auto population = RunBuiltProgram(TussleSimPath(), {"--players", "2", "--seconds", "10", "--no-progress", "--json",
                                                        (dir / "population.json").string()});
    ASSERT_EQ(population.exitCode, 0) << population.out;
    auto mixed = RunBuiltProgram(TussleSimPath(),
                                 {"merge", (dir / "shard-1.json").string(), (dir / "population.json").string()});
    EXPECT_EQ(mixed.exitCode, 2) << mixed.out;
    EXPECT_NE(mixed.err.find("not a shard of the same comparison"), std::string::npos) << mixed.err;
}

TEST(TussleSimCompare, RefusesWhatIsNoComparison) {
    const std::string table = WhatIf("interstitial-every-level.json");
    // Each list breaks one rule and is passed without the defaults of Args, which would supply the
    // missing player count. The last has two arms and a player count, so the table that cannot be
    // opened is the only reason left to refuse it.
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"compare", "--players", "2", "--remote", table},   // one arm
             {"compare", "--remote", table, "--remote", table},  // no players
             {"compare", "--players", "2", "--remote", table, "--remote", table, "--remote", table, "--backend-profile",
              "a.json", "--backend-profile", "b.json"},  // 3 tables, 2 profiles
             {"compare", "--players", "2", "--remote", "/nonexistent.json", "--remote", table}}) {
        auto r = RunBuiltProgram(TussleSimPath(), args);
        EXPECT_EQ(r.exitCode, 2) << args.size() << r.out;
        EXPECT_NE(r.err.find("tussle-sim"), std::string::npos) << r.err;
    }
}

}  // namespace
