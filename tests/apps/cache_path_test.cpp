/*
 * Runs the cache-path command of velmora-tool and compares its output and exit codes. Without
 * --config each argument maps to a Temp/ path; with it, an identifier is looked up among the
 * document's resources and gives AssetBundles/ paths.
 */
#include <gtest/gtest.h>

#include "temp_dir.h"
#include "tool_runner.h"

namespace velmora::testing {
namespace {

TEST(VelmoraToolCachePathTest, PrintsTemporaryAndConfiguredPathsOnly) {
    ToolResult r = RunVelmoraTool({"cache-path", "abc", "http://cdn/x/banner.png?v=2"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // For the URL, just "banner" reaches the name: folder, extension and query are dropped before
    // the number is added.
    EXPECT_EQ(r.out, "Temp/abc_1099313834\nTemp/banner_180908598\n");
    EXPECT_EQ(r.err, "");

    TempDir dir("velmora-tool");
    // A resource without variants gives one path, "level" gives one per variant in document order,
    // and the variant "../x" would climb out of its folder.
    const auto config = dir.Write("config.json", R"({"CoreAssets": {"resources": [
        {"identifier": "logo"},
        {"identifier": "level", "variants": [{"identifier": "low"}, {"identifier": "high"}]},
        {"identifier": "bad", "variants": [{"identifier": "../x"}]}]}})");
    r = RunVelmoraTool({"cache-path", "--config", config.string(), "level"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "AssetBundles/level/low\nAssetBundles/level/high\n");
    EXPECT_EQ(r.err, "");
    r = RunVelmoraTool({"cache-path", "--config", config.string(), "logo"});
    EXPECT_EQ(r.out, "AssetBundles/logo\n");

    for (const auto& args :
         std::vector<std::vector<std::string>>{{"cache-path", "--config", config.string(), "nope"},
                                               {"cache-path", "--config", config.string(), "bad"},
                                               {"cache-path", "--config", (dir / "missing.json").string(), "logo"}}) {
        r = RunVelmoraTool(args);
        EXPECT_EQ(r.exitCode, 1) << args.back();
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err, "");
    }
    // With no identifier left to look up, the command line itself is wrong, hence 2 instead of 1.
    EXPECT_EQ(RunVelmoraTool({"cache-path"}).exitCode, 2);
    EXPECT_EQ(RunVelmoraTool({"cache-path", "--config", "x"}).exitCode, 2);
}

}  // namespace
}  // namespace velmora::testing
