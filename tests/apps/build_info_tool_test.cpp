// velmora-tool build-info on real files.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>

#include "temp_dir.h"
#include "tool_runner.h"

namespace velmora::testing {
namespace {

TEST(BuildInfoCommandTest, StampsTheNodeAndLeavesTheRestAsItWas) {
    TempDir dir;
    // The keys are out of alphabetical order and the values include a fraction and an empty list,
    // so a rewrite that sorted or reformatted anything would show in the full-text comparison
    // below.
    const std::string original =
        "{\n  \"zeta\": {\n    \"n\": 1.5,\n    \"list\": []\n  },\n  \"BuildInfo\": {\n"
        "    \"useThisConfig\": true,\n    \"infoString\": \"N/A\"\n  },\n  \"alpha\": \"x\"\n}\n";
    dir.Write("config.json", original);
    const auto file = (dir / "config.json").string();
    const ToolResult r = RunVelmoraTool(
        {"build-info", "--product", "Game", "--version", "1.2", "--build", "34", "--date", "2024-05-01", file});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "Game (1.2 build:34 (2024-05-01))\n");
    // infoString is replaced where it stands, the new keys follow the existing ones, and
    // useThisConfig keeps its value. The date 2024-05-01 appears unchanged inside infoString but
    // as 05/01/2024 with a midnight time in dateTimeText.
    EXPECT_EQ(dir.Read("config.json"),
              "{\n  \"zeta\": {\n    \"n\": 1.5,\n    \"list\": []\n  },\n  \"BuildInfo\": {\n"
              "    \"useThisConfig\": true,\n    \"infoString\": \"Game (1.2 build:34 (2024-05-01))\",\n"
              "    \"version\": \"1.2\",\n    \"build\": 34,\n    \"dateTimeText\": \"05/01/2024 00:00:00\"\n  },\n"
              "  \"alpha\": \"x\"\n}\n");

    // Absent: created at the end; without --date, today's UTC date.
    dir.Write("plain.json", "{\"a\": 1}");
    ASSERT_EQ(RunVelmoraTool(
                  {"build-info", "--product", "P", "--version", "V", "--build", "0", (dir / "plain.json").string()})
                  .exitCode,
              0);
    // ordered_json keeps the file's key order. The default json type sorts keys, which would put
    // "BuildInfo" before "a" and defeat the next check.
    const auto stamped = nlohmann::ordered_json::parse(dir.Read("plain.json"));
    EXPECT_EQ(stamped.begin().key(), "a");
    const std::string info = stamped["BuildInfo"]["infoString"];
    // rfind with position 0 is a prefix test. It stops after "20" because the rest of the date
    // depends on the day of the run.
    EXPECT_EQ(info.rfind("P (V build:0 (20", 0), 0u) << info;
    // Skips the ten characters of MM/DD/YYYY, which vary, and checks the fixed midnight time.
    EXPECT_EQ(stamped["BuildInfo"]["dateTimeText"].get<std::string>().substr(10), " 00:00:00");
}

// Exit code 2 stands for a bad command line, 1 for a file that cannot be stamped.
TEST(BuildInfoCommandTest, BadArgumentsAndFiles) {
    TempDir dir;
    dir.Write("config.json", "{}");
    dir.Write("array.json", "[]");
    dir.Write("broken.json", "{");
    dir.Write("node.json", "{\"BuildInfo\": 5}");
    const auto f = [&](const char* name) { return (dir / name).string(); };
    const std::vector<std::string> base{"build-info", "--product", "P", "--version", "V"};
    // Works on a copy of base, so the arguments of one case do not leak into the next.
    auto with = [&](std::vector<std::string> more) {
        auto args = base;
        args.insert(args.end(), more.begin(), more.end());
        return RunVelmoraTool(args).exitCode;
    };
    EXPECT_EQ(with({f("config.json")}), 2);                  // no --build
    EXPECT_EQ(with({"--build", "x", f("config.json")}), 2);  // not a number
    EXPECT_EQ(with({"--build", "-1", f("config.json")}), 2);
    EXPECT_EQ(with({"--build", "1", "--date", "05/01/2024", f("config.json")}), 2);
    // The right shape but no such day, so the calendar is checked as well as the format.
    EXPECT_EQ(with({"--build", "1", "--date", "2024-02-30", f("config.json")}), 2);
    EXPECT_EQ(with({"--build", "1"}), 2);  // no file
    EXPECT_EQ(with({"--build", "1", f("missing.json")}), 1);
    EXPECT_EQ(with({"--build", "1", f("array.json")}), 1);
    EXPECT_EQ(with({"--build", "1", f("broken.json")}), 1);
    EXPECT_EQ(with({"--build", "1", f("node.json")}), 1);
    // Refused runs must leave their input exactly as it was.
    EXPECT_EQ(dir.Read("broken.json"), "{");
    EXPECT_EQ(dir.Read("config.json"), "{}");
}

}  // namespace
}  // namespace velmora::testing
