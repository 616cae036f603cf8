// The HTML report in a real browser: headless Chromium takes a screenshot
// of the page and the plot's colours must be on it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/engine/texture.h"
#include "temp_dir.h"
#include "tool_runner.h"

namespace {

using velmora::testing::RunBuiltProgram;
using velmora::testing::TempDir;
using velmora::testing::TussleSimPath;

// Searches PATH for each name in turn, so "chromium" in a late folder wins over "chromium-browser"
// in an early one. Returns an empty string when neither can be executed.
std::string FindChromium() {
    for (const char* name : {"chromium", "chromium-browser"}) {
        const char* path = std::getenv("PATH");
        std::string dirs = path ? path : "/usr/bin:/bin";
        // For "/usr/bin:/bin" the colon at 8 ends the first folder and the next search starts at
        // 9; there no colon is left, so the rest is the last folder.
        for (std::size_t start = 0; start <= dirs.size();) {
            const std::size_t end = dirs.find(':', start);
            const std::string dir = dirs.substr(start, end == std::string::npos ? std::string::npos : end - start);
            const auto candidate = std::filesystem::path(dir) / name;
            // Empty entries are skipped, so the current directory is not searched by accident.
            if (!dir.empty() && ::access(candidate.c_str(), X_OK) == 0) return candidate.string();
            if (end == std::string::npos) break;
            start = end + 1;
        }
    }
    return {};
}

// Pixels within a few steps of the colour.
int CountColour(const velmora::platform::engine::Texture2D& t, int r, int g, int b) {
    // Each channel is compared on its own: for a red value of 0x1f, which is 31, pixels from 25 to
    // 37 count.
    int n = 0;
    for (const auto& p : t.Pixels())
        if (std::abs(p.r - r) <= 6 && std::abs(p.g - g) <= 6 && std::abs(p.b - b) <= 6) ++n;
    return n;
}

// The report's text is checked first, so that part still runs on a machine without a browser; from
// there on, a missing or failing browser skips the test.
TEST(TussleSimReport, ChromiumShowsTheAdsPlot) {
    TempDir dir;
    const auto report = dir / "report.html";
    auto r = RunBuiltProgram(TussleSimPath(),
                             {"--seconds", "90", "--no-progress", "--no-timeline", "--report", report.string()});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    {
        std::ifstream in(report);
        const std::string html((std::istreambuf_iterator<char>(in)), {});
        EXPECT_NE(html.find("<svg id=\"ads-plot\""), std::string::npos);
        EXPECT_EQ(html.find("<script"), std::string::npos) << "the report runs no scripts";
        EXPECT_EQ(html.find("src=\"http"), std::string::npos) << "the report loads nothing";
    }

    const std::string chromium = FindChromium();
    if (chromium.empty()) GTEST_SKIP() << "chromium is not installed (scripts/install-deps.sh installs it)";
    const auto shot = dir / "shot.png";
    // The timeout ends a browser that hangs, and the profile lives in the temporary folder so that
    // no user's own profile is read or changed.
    std::string command = "timeout 90 '" + chromium + "' --headless --disable-gpu --no-first-run "
                          "--disable-background-networking --disable-component-update --disable-sync "
                          "--user-data-dir='" + (dir / "profile").string() + "' --window-size=1000,700 "
                          "--screenshot='" + shot.string() + "'";
    // Chromium refuses to start as root with its sandbox on.
    if (::geteuid() == 0) command += " --no-sandbox";
    command += " 'file://" + report.string() + "' > '" + (dir / "chromium.log").string() + "' 2>&1";
    const int rc = std::system(command.c_str());
    // The exit code alone is not enough, because the screenshot must also exist. The browser's log
    // goes into the skip message.
    if (rc != 0 || !std::filesystem::exists(shot))
        GTEST_SKIP() << "chromium could not start (exit " << rc << "): " << dir.Read(dir / "chromium.log");

    std::ifstream in(shot, std::ios::binary);
    const std::vector<std::uint8_t> png((std::istreambuf_iterator<char>(in)), {});
    velmora::platform::engine::Texture2D texture;
    ASSERT_TRUE(texture.LoadImage(png)) << "the screenshot is no PNG";
    // The width must equal the one in --window-size, which shows that the picture is of the
    // requested page area.
    EXPECT_EQ(texture.Width(), 1000);
    // The banner's bar runs across most of the plot; interstitials are red bars.
    EXPECT_GT(CountColour(texture, 0x1f, 0x77, 0xb4), 5000) << "no banner bar on the screenshot";
    EXPECT_GT(CountColour(texture, 0xd6, 0x27, 0x28), 100) << "no interstitial on the screenshot";
}

}  // namespace
