// The build's stamp in the node "BuildInfo".
#include <gtest/gtest.h>

#include <velmora/remote/build_info.h>
#include <velmora/remote/build_info_testing.h>
#include "remote_fixture.h"
#include <velmora/config/config_tools_testing.h>

using namespace velmora;
using namespace velmora::remote;
using namespace std::chrono;

namespace {

TEST(BuildInfoNodeTest, UpdateBuildInfoStampsTheFourFields) {
    BuildInfoConfigNode node;
    EXPECT_EQ(node.infoString, "N/A");
    // The date text goes only into infoString, as name (version build:number (date)). The separate
    // time value is what dateTimeText is made from.
    node.UpdateBuildInfo("Game", "1.2", 34, "2024-05-01",
                         sys_days(year{2024} / 5 / 1) + hours(13) + minutes(7) + seconds(9));
    EXPECT_EQ(node.infoString, "Game (1.2 build:34 (2024-05-01))");
    EXPECT_EQ(node.version, "1.2");
    EXPECT_EQ(node.build, 34);
    EXPECT_EQ(node.dateTimeText, "05/01/2024 13:07:09");
    // DateTime reads the stored text back, so 13:07:09 must survive the way through "05/01/2024
    // 13:07:09" without loss.
    EXPECT_EQ(node.DateTime(), sys_days(year{2024} / 5 / 1) + hours(13) + minutes(7) + seconds(9));
}

TEST(BuildInfoNodeTest, DateTextsThatAreNoDateGiveTheMinimum) {
    struct Case {
        const char* text;
        std::optional<BuildTimestamp> expected;
    };
    // Month comes before day, leading zeros may be missing, and the ISO forms are read with or
    // without a time. The whole text must be a real date: February 30, hour 24 and trailing words
    // are refused.
    const Case cases[] = {
        {"05/01/2024 00:00:00", sys_days(year{2024} / 5 / 1)},
        {"5/1/2024 7:05:00", sys_days(year{2024} / 5 / 1) + hours(7) + minutes(5)},
        {"2024-05-01", sys_days(year{2024} / 5 / 1)},
        {"2024-05-01T23:59:59", sys_days(year{2024} / 5 / 1) + hours(23) + minutes(59) + seconds(59)},
        {"", std::nullopt},
        {"02/30/2024 00:00:00", std::nullopt},
        {"05/01/2024 24:00:00", std::nullopt},
        {"yesterday", std::nullopt},
        {"05/01/2024 00:00:00 extra", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ParseInvariantDateTime(c.text), c.expected) << c.text;
        BuildInfoConfigNode node;
        node.dateTimeText = c.text;
        // The node has no way to report a bad text, so it gives the minimum, the first day of year
        // 1.
        EXPECT_EQ(node.DateTime(), c.expected.value_or(MinBuildDateTime())) << c.text;
    }
    EXPECT_EQ(FormatInvariantDateTime(MinBuildDateTime()), "01/01/0001 00:00:00");
}

struct BuildInfoTest : velmora::testing::RemoteTest {};

TEST_F(BuildInfoTest, ReadsTheNodeOnceFromTheLoadedConfiguration) {
    // The raw string needs the delimiter x because the info text itself contains a closing
    // parenthesis followed by a quote, which would end a plain one.
    WriteConfig(R"x({"BuildInfo":{"infoString":"Tap (2.0 build:7 (2025-01-02))","version":"2.0","build":7,)x"
                R"x("dateTimeText":"01/02/2025 00:00:00"}})x");
    EXPECT_EQ(BuildInfo::InfoString(), "Tap (2.0 build:7 (2025-01-02))");
    EXPECT_EQ(BuildInfo::BuildVersion(), "2.0");
    EXPECT_EQ(BuildInfo::BuildNumber(), 7);
    EXPECT_EQ(BuildInfo::BuildDateTime(), sys_days(year{2025} / 1 / 2));
    EXPECT_EQ(BuildInfo::ConfigNode(), BuildInfo::ConfigNode());

    // The build info and the configuration tools both keep state between calls, so both are reset
    // before the second configuration is written.
    ResetBuildInfoForTests();
    config::ResetConfigToolsForTests();
    WriteConfig("{}");  // no node: the defaults
    EXPECT_EQ(BuildInfo::InfoString(), "N/A");
    EXPECT_EQ(BuildInfo::BuildDateTime(), MinBuildDateTime());
}

}  // namespace
