// The HTML reports in a real browser. Headless Chromium renders each report
// (session, population, compare); a probe added to a copy of the page lists
// what a reader sees: the text of every plot label that is laid out inside
// its plot, and the page's visible text. The checks read legends, axis
// labels, ticks and tables from that, and the session's screenshot must
// show the house and mediation colours.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include <velmora/platform/engine/texture.h>
#include "engine_harness.h"
#include "temp_dir.h"
#include "tool_runner.h"

namespace {

using nlohmann::json;
using velmora::testing::RunBuiltProgram;
using velmora::testing::TempDir;
using velmora::testing::TussleSimPath;

// Looks through the whole of PATH for the first name before it tries the second, and gives an
// empty string when neither is found. The lookup is done here so that a test can be skipped before
// any command is built.
std::string FindChromium() {
    for (const char* name : {"chromium", "chromium-browser"}) {
        const char* path = std::getenv("PATH");
        std::string dirs = path ? path : "/usr/bin:/bin";
        // Walks the entries between colons. For "/usr/bin:/bin" the first colon is at 8, so the
        // first entry is offsets 0 to 7 and the next starts at 9, where no colon follows and the
        // loop ends after that entry. A start equal to the length is still valid and gives an
        // empty entry.
        for (std::size_t start = 0; start <= dirs.size();) {
            const std::size_t end = dirs.find(':', start);
            const std::string dir = dirs.substr(start, end == std::string::npos ? std::string::npos : end - start);
            const auto candidate = std::filesystem::path(dir) / name;
            // An empty entry is skipped, because joined with the name it would give a path
            // relative to the current folder.
            if (!dir.empty() && ::access(candidate.c_str(), X_OK) == 0) return candidate.string();
            if (end == std::string::npos) break;
            start = end + 1;
        }
    }
    return {};
}

// Reads the bytes unchanged, which the screenshot needs as much as the HTML does. A file that
// cannot be opened gives an empty string.
std::string ReadAll(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// Lists, per SVG, the labels a reader sees (laid out, non-empty, inside the
// plot's box) and the page's visible text; written into the page for --dump-dom.
const char* kProbe = R"(<script>
(function () {
  var out = {svg: {}, text: document.body.innerText};
  document.querySelectorAll('svg').forEach(function (svg, i) {
    var box = svg.getBoundingClientRect(), seen = [];
    svg.querySelectorAll('text').forEach(function (t) {
      var r = t.getBoundingClientRect();
      if (r.width > 0 && r.height > 0 && r.left >= box.left - 1 && r.right <= box.right + 1 &&
          r.top >= box.top - 1 && r.bottom <= box.bottom + 1)
        seen.push({text: t.textContent, cls: t.getAttribute('class') || ''});
    });
    out.svg[svg.id || ('svg-' + i)] = seen;
  });
  var pre = document.createElement('pre');
  pre.id = 'probe-result';
  pre.textContent = JSON.stringify(out);
  document.body.appendChild(pre);
})();
</script>)";

// Drives Chromium through one shell command per run and keeps its files in the test's temporary
// folder. Available has to be checked first, since the command is built from the path found in the
// constructor. Seen builds on Run, and Log holds the error output of the latest run for use in
// failure messages.
class Browser {
public:
    explicit Browser(const TempDir& dir) : dir_(dir), chromium_(FindChromium()) {}
    bool Available() const { return !chromium_.empty(); }

    // Chromium with its own fresh profile; false when it could not run.
    bool Run(const std::string& flags, const std::filesystem::path& page, const std::filesystem::path& out) {
        // The counter gives each run its own folder: in the session test Seen uses profile-0 and
        // the screenshot profile-1, so no state passes from one to the other.
        const auto profile = dir_ / ("profile-" + std::to_string(runs_++));
        // The timeout command stops a browser that hangs and then exits non-zero, so the test
        // fails after 90 seconds instead of blocking. The quotes keep paths with spaces in one
        // piece.
        std::string command = "timeout 90 '" + chromium_ +
                              "' --headless --disable-gpu --no-first-run "
                              "--disable-background-networking --disable-component-update --disable-sync "
                              "--user-data-dir='" +
                              profile.string() + "' " + flags;
        // Chromium refuses to start as root while its sandbox is on, and containers often run
        // tests as root.
        if (::geteuid() == 0) command += " --no-sandbox";
        // Standard output goes to the caller's file, which is where --dump-dom delivers the page.
        // Error output goes to one log that each run overwrites, so it is read back right after
        // the command ends.
        command += " 'file://" + page.string() + "' > '" + out.string() + "' 2> '" + (dir_ / "chromium.log").string() +
                   "'";
        const int rc = std::system(command.c_str());
        log_ = ReadAll(dir_ / "chromium.log");
        return rc == 0;
    }

    // What a reader sees of a report.
    json Seen(const std::filesystem::path& report) {
        // Adds the probe to a copy of the report, lets the browser lay it out and dump the DOM,
        // then cuts the probe's JSON out of the dump. A step that fails returns a null value and
        // broken JSON a discarded one; neither is an object, so the callers' is_object check
        // catches both.
        std::string html = ReadAll(report);
        const auto end = html.rfind("</body>");
        if (end == std::string::npos) return json();
        // At the end of the body the script runs when the plots before it are already parsed. It
        // reads the page's text before it adds its own element, so its JSON does not show up in
        // that text.
        html.insert(end, kProbe);
        // The probed page gets a name of its own, so the report stays as the simulator wrote it,
        // and the screenshot is later taken from that file.
        const auto probed = dir_ / ("probed-" + report.filename().string());
        // The unnamed stream closes at the end of this statement, so the page is fully on disk
        // before the browser opens it.
        std::ofstream(probed) << html;
        const auto dom = dir_ / (report.filename().string() + ".dom");
        if (!Run("--dump-dom --window-size=1280,1000", probed, dom)) return json();
        std::string text = ReadAll(dom);
        // The next closing tag is the right one even if a label contains markup, since the dump
        // writes a less-than sign within text as an entity. If the opening tag is missing, both
        // searches give npos.
        const auto a = text.find("<pre id=\"probe-result\">"), b = text.find("</pre>", a);
        if (a == std::string::npos || b == std::string::npos) return json();
        // 23 is the length of the opening tag searched for above, so the cut starts at the first
        // character of the JSON.
        text = text.substr(a + 23, b - a - 23);
        std::string plain;  // the DOM's text escapes
        // One pass from left to right, so nothing is decoded twice: for "&amp;lt;" the first five
        // characters become an ampersand and "lt;" is copied as it is, giving "&lt;". Each branch
        // skips one character less than the entity's length, because the loop adds the last step.
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text.compare(i, 5, "&amp;") == 0)
                plain += '&', i += 4;
            else if (text.compare(i, 4, "&lt;") == 0)
                plain += '<', i += 3;
            else if (text.compare(i, 4, "&gt;") == 0)
                plain += '>', i += 3;
            else if (text.compare(i, 6, "&nbsp;") == 0)
                plain += ' ', i += 5;
            else
                plain += text[i];
        }
        return json::parse(plain, nullptr, false);
    }
    const std::string& Log() const { return log_; }

private:
    // Only a reference, so the folder has to be declared before the browser and outlive it.
    const TempDir& dir_;
    std::string chromium_;
    std::string log_;
    int runs_ = 0;
};

// Texts of the labels one plot shows, in document order. The class is matched as a part of the
// attribute, so "x-tick" also finds a label with several classes, and an empty class takes every
// label. A plot that is not on the page gives an empty list, as does a page that could not be
// read.
std::vector<std::string> Labels(const json& seen, const std::string& svg, const std::string& cls = std::string()) {
    std::vector<std::string> out;
    if (!seen.contains("svg") || !seen["svg"].contains(svg)) return out;
    for (const auto& t : seen["svg"][svg])
        if (cls.empty() || t["cls"].get<std::string>().find(cls) != std::string::npos) out.push_back(t["text"]);
    return out;
}

// Compares whole labels: "house" does not match "house ads shown per session", so a legend entry
// cannot be mistaken for an axis label.
bool Has(const std::vector<std::string>& v, const std::string& s) {
    return std::find(v.begin(), v.end(), s) != v.end();
}

// The lookup throws when the value is no object, so callers assert is_object first.
std::string Text(const json& seen) { return seen.value("text", ""); }

// Nothing of the summary's JSON is on the page.
void ExpectNoJson(const json& seen) {
    const std::string text = Text(seen);
    // These pieces are an opened object, the end of a quoted key, one key by name and a nested
    // array. They are searched in the visible text, so quotes in the page's markup do not count.
    for (const char* raw : {"{\"", "\":", "\"kind\"", "[["}) EXPECT_EQ(text.find(raw), std::string::npos) << raw;
}

// Reads the report's source and not the probed copy, which does contain a script. It needs no
// browser, so the tests call it before they may be skipped.
void ExpectSelfContained(const std::filesystem::path& report) {
    const std::string html = ReadAll(report);
    EXPECT_EQ(html.find("<script"), std::string::npos) << report << " runs a script";
    EXPECT_EQ(html.find("src=\"http"), std::string::npos) << report << " loads something";
    EXPECT_EQ(html.find("href=\"http"), std::string::npos) << report << " links a resource";
}

// Pixels within a few steps of the colour.
int CountColour(const velmora::platform::engine::Texture& t, int r, int g, int b) {
    // The tolerance is 6 steps per channel: a red value of 0x1f, which is 31, accepts 25 to 37.
    // All three channels have to fit at once.
    int n = 0;
    for (const auto& p : t.Pixels())
        if (std::abs(p.r - r) <= 6 && std::abs(p.g - g) <= 6 && std::abs(p.b - b) <= 6) ++n;
    return n;
}

// A macro because GTEST_SKIP returns from the function it stands in; inside a helper it would
// leave the helper and the test would go on.
#define SKIP_WITHOUT_CHROMIUM(browser) \
    if (!(browser).Available()) GTEST_SKIP() << "chromium is not installed (scripts/install-deps.sh installs it)"

TEST(TussleSimReport, TheSessionReportShowsSourcesRevenueAndIntervals) {
    TempDir dir;
    const auto report = dir / "session.html";
    auto r = RunBuiltProgram(TussleSimPath(),
                             {"--seconds", "240", "--no-progress", "--no-timeline", "--report", report.string()});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    ExpectSelfContained(report);
    Browser browser(dir);
    SKIP_WITHOUT_CHROMIUM(browser);
    const json seen = browser.Seen(report);
    ASSERT_TRUE(seen.is_object()) << browser.Log();

    const auto ads = Labels(seen, "ads-plot");
    for (const char* label :
         {"house", "mediation", "click", "simulated time (s)", "banner", "square", "interstitial", "rewarded"})
        EXPECT_TRUE(Has(ads, label)) << "the ads plot lacks '" << label << "'";
    // Counts only ticks laid out inside the plot's box, so an axis whose numbers are cut off at
    // the edge fails here.
    EXPECT_GE(Labels(seen, "ads-plot", "x-tick").size(), 5u);
    const auto revenue = Labels(seen, "revenue-plot");
    EXPECT_TRUE(Has(revenue, "revenue (USD)") && Has(revenue, "simulated time (s)"));
    EXPECT_GE(Labels(seen, "revenue-plot", "y-tick").size(), 3u);
    const auto intervals = Labels(seen, "interval-histogram");
    EXPECT_TRUE(Has(intervals, "interval between interstitials (s)") && Has(intervals, "interstitials"));
    EXPECT_GE(Labels(seen, "interval-histogram", "x-tick").size(), 2u);
    const std::string text = Text(seen);
    for (const char* expected : {"Ads by kind and source", "Consent group popup accepted", "POST /api/queue",
                                 "tracking_idfa", "revenue milestones"})
        EXPECT_NE(text.find(expected), std::string::npos) << "not on the page: " << expected;
    ExpectNoJson(seen);

    // And on the screen: the house banner's blue, the mediation banner's orange.
    const auto shot = dir / "shot.png";
    // This run loads the report itself. The picture goes to the path in the flag, so the output
    // file takes only what the browser prints.
    ASSERT_TRUE(browser.Run("--window-size=1200,800 --screenshot='" + shot.string() + "'", report, dir / "shot.log"))
        << browser.Log();
    const std::string png = ReadAll(shot);
    velmora::testing::EngineHarness engine;  // decodes the image
    velmora::platform::engine::Texture texture;
    ASSERT_TRUE(texture.LoadImage(std::vector<std::uint8_t>(png.begin(), png.end()))) << "the screenshot is no PNG";
    // The window has 1200 by 800, or 960000, pixels, so 3000 is about 0.3 percent of it: small
    // enough for a bar of modest size, yet too many for a few stray pixels.
    EXPECT_GT(CountColour(texture, 0x1f, 0x77, 0xb4), 3000) << "no house bar on the screenshot";
    EXPECT_GT(CountColour(texture, 0xff, 0x7f, 0x0e), 3000) << "no mediation bar on the screenshot";
}

TEST(TussleSimReport, ThePopulationReportHasAxesOverTheDataAndListsFailedSessions) {
    TempDir dir;
    // Limits tracking for about half of the players, because the page is later searched for the
    // consent group with ad tracking limited.
    const auto player = dir.Write("mix.json", R"({"limitAdTrackingRate": 0.5})");
    auto r = RunBuiltProgram(TussleSimPath(), {"--players", "8", "--seconds", "90", "--jobs", "4", "--no-progress",
                                               "--player", player.string(), "--json", (dir / "shard.json").string()});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    // A shard that lost a session: merge keeps it listed with its first error.
    std::ifstream in(dir / "shard.json");
    // Kept in memory after the edit, since its sessions also give the data range that the
    // histogram ticks are checked against.
    json shard = json::parse(in);
    shard["failedPlayers"] = {"player 9: session exited with 1"};
    // The outer braces make an array and the inner pairs one object in it. Player 9 lies beyond
    // the eight of the run, so the failed entry does not collide with a session that is present.
    shard["failedSessions"] = {{{"player", 9},
                                {"seed", 10},
                                {"outcome", "exited with 1"},
                                {"firstError", "Downloading Firebase Remote Config failed."}}};
    std::ofstream(dir / "shard-failed.json") << shard.dump();
    const auto report = dir / "population.html";
    auto m = RunBuiltProgram(TussleSimPath(),
                             {"merge", (dir / "shard-failed.json").string(), "--report", report.string()});
    ASSERT_EQ(m.exitCode, 0) << m.out << m.err;
    ExpectSelfContained(report);
    Browser browser(dir);
    SKIP_WITHOUT_CHROMIUM(browser);
    const json seen = browser.Seen(report);
    ASSERT_TRUE(seen.is_object()) << browser.Log();

    // Each histogram: its axis labels, and ticks over the data's range.
    struct Plot {
        const char* id;
        const char* xLabel;
        // Takes from one session the number that the histogram counts. It has to be the same
        // figure as in the plot, or the ticks would be held against the wrong range.
        std::function<double(const json&)> value;
    };
    const std::vector<Plot> plots{
        {"house-histogram", "house ads shown per session",
         [](const json& s) { return s["split"]["house"].get<double>(); }},
        {"mediation-histogram", "mediation ads shown per session",
         [](const json& s) { return s["split"]["mediation"].get<double>(); }},
        {"revenue-histogram", "revenue per session (USD)",
         [](const json& s) { return s["revenue"]["session"].get<double>(); }},
        {"levels-histogram", "levels per session", [](const json& s) { return s["levels"].get<double>(); }}};
    for (const auto& p : plots) {
        const auto labels = Labels(seen, p.id);
        EXPECT_TRUE(Has(labels, p.xLabel)) << p.id;
        EXPECT_TRUE(Has(labels, "sessions")) << p.id;
        // The start values are reversed so that the first session sets both ends. With no sessions
        // the range stays reversed and every tick fails.
        double lo = 1e300, hi = -1e300;
        for (const auto& s : shard["sessions"]) lo = std::min(lo, p.value(s)), hi = std::max(hi, p.value(s));
        const auto ticks = Labels(seen, p.id, "x-tick");
        EXPECT_GE(ticks.size(), 2u) << p.id;
        // Axes are rounded out beyond the data, so ticks may lie outside it by 0.6 of its width,
        // or by 0.6 when the width is below 1. Data from 2 to 12 allows ticks from -4 to 18, while
        // an axis running to 100 would fail.
        const double slack = std::max(1.0, hi - lo) * 0.6;
        for (const auto& t : ticks) {
            // The label has to begin with a number, otherwise stod throws and the test fails.
            const double v = std::stod(t);
            EXPECT_TRUE(v >= lo - slack && v <= hi + slack)
                << p.id << ": tick " << t << " outside " << lo << ".." << hi;
        }
        EXPECT_GE(Labels(seen, p.id, "y-tick").size(), 2u) << p.id;
    }
    const auto bars = Labels(seen, "kind-bars");
    EXPECT_TRUE(Has(bars, "house") && Has(bars, "mediation") && Has(bars, "ads shown per session (mean)"));
    const std::string text = Text(seen);
    for (const char* expected :
         {"Failed sessions", "Downloading Firebase Remote Config failed.", "Consent groups",
          "popup accepted, ad tracking limited", "Privacy ledger by consent group", "POST /api/event"})
        EXPECT_NE(text.find(expected), std::string::npos) << "not on the page: " << expected;
    ExpectNoJson(seen);
}

TEST(TussleSimReport, TheCompareReportShowsTheTableAndTheArmsSideBySide) {
    TempDir dir;
    const auto whatIf = std::filesystem::path(VELMORA_SOURCE_DIR) / "demo/backend/what-if";
    const auto report = dir / "compare.html";
    // Writes the report and the JSON in one run, so the figures read from the JSON below are the
    // ones the page was made from.
    auto r = RunBuiltProgram(
        TussleSimPath(), {"compare", "--players", "6", "--seconds", "120", "--jobs", "4", "--no-progress", "--remote",
                          (whatIf / "interstitial-every-level.json").string(), "--remote",
                          (whatIf / "interstitial-every-third-level.json").string(), "--report", report.string(),
                          "--json", (dir / "compare.json").string()});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    ExpectSelfContained(report);
    Browser browser(dir);
    SKIP_WITHOUT_CHROMIUM(browser);
    const json seen = browser.Seen(report);
    ASSERT_TRUE(seen.is_object()) << browser.Log();

    const std::string text = Text(seen);
    // The sign in "B − A" is the Unicode minus and not a hyphen, and the page has to use the same
    // character.
    for (const char* expected :
         {"B against A", "B − A", "95% interval", "shown: interstitial (house)", "levels played",
          "revenue per session (USD)", "interstitial-every-third-level", "marked", "Side by side"})
        EXPECT_NE(text.find(expected), std::string::npos) << "not on the page: " << expected;
    // Each entry is the arm's letter followed by its label, which is the table's file name without
    // the extension.
    const auto legend = Labels(seen, "arm-legend");
    EXPECT_TRUE(Has(legend, "A: interstitial-every-level") && Has(legend, "B: interstitial-every-third-level"));
    // One panel per figure, each with both arms and a labelled axis.
    std::ifstream in(dir / "compare.json");
    const json c = json::parse(in);
    // Taken from the JSON and not written as a number, so a figure added to the comparison is
    // checked without a change here.
    const std::size_t figures = c["comparison"][0]["figures"].size();
    for (std::size_t i = 0; i < figures; ++i) {
        const std::string id = "figure-" + std::to_string(i);
        const auto labels = Labels(seen, id);
        EXPECT_TRUE(Has(labels, c["comparison"][0]["figures"][i]["figure"].get<std::string>())) << id;
        EXPECT_TRUE(Has(labels, "A") && Has(labels, "B") && Has(labels, "mean per session")) << id;
    }
    // The panels are numbered from 0, so with N figures the last is N - 1 and the id with N has to
    // be absent. Together with the loop this proves one panel per figure and none left over.
    EXPECT_TRUE(Labels(seen, "figure-" + std::to_string(figures)).empty());
    ExpectNoJson(seen);
}

}  // namespace
