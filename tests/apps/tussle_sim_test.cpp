/*
 * Runs the built simulator as a separate program and judges it from outside: by exit code, by
 * captured output and error text, and by the files it leaves in its data directory. A test that
 * needs a clean device passes a fresh temporary directory as --data-dir; a second run on the same
 * directory stands for the next start of that device, which is how stored choices, cached files
 * and once-only events are checked. Expected texts are searched as substrings, so the wording and
 * spacing of the program's report lines are fixed by these tests. Exit code 0 means a completed
 * session, 2 a refused argument or data directory.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "temp_dir.h"
#include "tool_runner.h"

using velmora::testing::RunBuiltProgram;
using velmora::testing::TussleSimPath;

TEST(TussleSimTest, PlaysASessionAndReportsIt) {
    velmora::testing::TempDir data;
    auto r = RunBuiltProgram(TussleSimPath(), {"--seconds", "6", "--no-progress", "--language", "German", "--data-dir",
                                               data.Path().string()});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    // Six seconds at the reported 60 fps make the 360 frames. The runs of spaces inside the
    // literals are the report's column padding and have to match exactly.
    for (const char* expected : {"'Velmora.Core' initialization finished with success.", "initialization succeeded",
                                 "menu_title = \"Hauptmenü\" (German, device language German)",
                                 "menu_title = \"Ana Menü\" (Turkish, after a language change)", "tap 1",
                                 "round 2 started", "frames            360 at 60 fps", "result: OK"})
        EXPECT_NE(r.out.find(expected), std::string::npos) << "missing: " << expected << "\n" << r.out;

    // The language chosen in the menu is kept on the device.
    auto again = RunBuiltProgram(TussleSimPath(),
                                 {"--seconds", "1", "--no-progress", "--data-dir", data.Path().string()});
    // This run passes no --language, so the Turkish title is expected from the choice the first
    // run left in the shared directory. The searched text stops after the language name and leaves
    // the rest of the line open.
    EXPECT_NE(again.out.find("menu_title = \"Ana Menü\" (Turkish"), std::string::npos) << again.out;
}

TEST(TussleSimTest, BadArgumentsExitWithUsage) {
    // "nan", "-nan" and "inf" are texts the standard number parsers accept, and a comparison such
    // as value <= 0 is false for NaN, so neither a parse check nor a simple lower bound is enough
    // to refuse them. A lone "--seconds" covers the missing value.
    for (const auto& args : std::vector<std::vector<std::string>>{{"--seconds"},
                                                                  {"--seconds", "x"},
                                                                  {"--seconds", "nan"},
                                                                  {"--seconds", "-nan"},
                                                                  {"--seconds", "inf"},
                                                                  {"--fps", "nan"},
                                                                  {"--bogus"},
                                                                  {"--resources", "/nonexistent/dir"}}) {
        auto r = RunBuiltProgram(TussleSimPath(), args);
        EXPECT_EQ(r.exitCode, 2) << args[0] << " " << args.back();
        EXPECT_FALSE(r.err.empty()) << args[0] << " " << args.back();
    }
}

TEST(TussleSimTest, TheRemoteTableChangesTheGameEndToEnd) {
    velmora::testing::TempDir dir;
    // The raw literals join into one JSON object with two entries, which the report later counts
    // as "2 entries". The second value is JSON inside a string, hence its escaped quotes.
    dir.Write("table.json",
              R"({"CONTROLS_TYPE":"2",)"
              R"("CORE_CONFIG_DIFF":"{\"core_firebaseRemoteConfig\":{\"projectId\":\"from-the-test\"}}"})");
    // The device directory is a subdirectory that does not exist yet, so the program has to create
    // it, and table.json stays outside the simulated device.
    const std::string data = (dir / "device").string();
    auto r = RunBuiltProgram(TussleSimPath(), {"--seconds", "8", "--no-progress", "--data-dir", data, "--remote-table",
                                               (dir / "table.json").string()});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    // The first projectId text ends in a line break, so the unpatched value must stand alone on
    // its line before the patch is reported. The event counts add up to the total: 1 + 1 + 1 + 1 +
    // 2 + 1 + 1 = 8. Each text is searched from the start of the output, so the order of the lines
    // is not checked here.
    for (const char* expected :
         {"build    Tap Tussle! (" VELMORA_VERSION " build:",
          "config   core_firebaseRemoteConfig/projectId = tap-tussle\n", "remote   Fetching remote config.",
          "remote   Core Config patched with remote diff from Firebase Remote Config.",
          "config   core_firebaseRemoteConfig/projectId = from-the-test", "(controls SIMPLIFIED)",
          "remote config     2 entries",
          "analytics         8 events: ad_fill 1, ad_impression 1, first_open 1, level_end 1, level_start 2, no_tablet 1, "
          "session_start 1"})
        EXPECT_NE(r.out.find(expected), std::string::npos) << "missing: " << expected << "\n" << r.out;
    // The events log lies in the device's data directory.
    EXPECT_NE(dir.Read("device/persistent/analytics_events.jsonl").find(R"("name":"level_start","params":{"level":1})"),
              std::string::npos);

    // The next start reads the stored patch before the fetch; first_open (and
    // the facade's once-only no_tablet) is not sent again.
    auto again = RunBuiltProgram(TussleSimPath(),
                                 {"--seconds", "1", "--no-progress", "--data-dir", data, "--remote-mode", "fail"});
    // The analytics totals checked below cover both runs: the 8 stored events plus one ad_fill,
    // one level_start and one session_start make 11, while first_open and no_tablet stay at 1.
    EXPECT_EQ(again.exitCode, 0) << again.out;
    // The fetch is made to fail in this run, so the patched id has to come from the data
    // directory.
    EXPECT_NE(again.out.find("config   core_firebaseRemoteConfig/projectId = from-the-test"), std::string::npos)
        << again.out;
    EXPECT_NE(again.out.find("Downloading Firebase Remote Config failed."), std::string::npos) << again.out;
    // (ad_impression: the first run's mediation banner.)
    EXPECT_NE(again.out.find(
                  "analytics         11 events: ad_fill 2, ad_impression 1, first_open 1, level_end 1, level_start 3,"
                  " no_tablet 1, session_start 2"),
              std::string::npos)
        << again.out;

    // The shipped demo/ is never stamped; the build's copy is.
    EXPECT_NE(
        dir.Read(std::filesystem::path(VELMORA_SOURCE_DIR) / "demo/Core/config.json").find("\"infoString\": \"N/A\""),
        std::string::npos);
}

TEST(TussleSimTest, RemoteModesNeverStopTheGame) {
    for (const char* mode : {"empty", "slow", "fail"}) {
        auto r = RunBuiltProgram(TussleSimPath(),
                                 {"--seconds", "3", "--no-progress", "--remote-mode", mode, "--remote-delay", "1"});
        EXPECT_EQ(r.exitCode, 0) << mode << "\n" << r.out;
        EXPECT_NE(r.out.find("initialization succeeded"), std::string::npos) << mode;
        // The parentheses matter: a bare "fail" would also match words such as "failed" elsewhere
        // in the output.
        EXPECT_NE(r.out.find(std::string("(") + mode + ")"), std::string::npos) << mode;
    }
    // An unknown mode is an argument error with exit code 2, unlike "fail", which is a known mode
    // whose session still ends with 0.
    auto bad = RunBuiltProgram(TussleSimPath(), {"--remote-mode", "sometimes"});
    EXPECT_EQ(bad.exitCode, 2);
}

struct DataDirCase {
    // Becomes the last part of the test's name, so it has to be unique and made of letters, digits
    // or underscores.
    const char* name;
    int kind;  // 0: a fresh directory, 1: a regular file, 2: a directory without write permission
    int exitCode;
    // Searched in both output streams joined together, so a row need not say which stream carries
    // the message.
    const char* result;
};

class TussleSimDataDir : public ::testing::TestWithParam<DataDirCase> {};

// A data directory the run cannot write into is refused before the session starts.
TEST_P(TussleSimDataDir, UnusableDataDirectoryIsRefused) {
    const auto& c = GetParam();
    velmora::testing::TempDir dir;
    // Only kind 1 creates something here. For kind 0 the path stays missing, and the run is
    // expected to create it.
    auto data = c.kind == 1 ? dir.Write("data", "not a directory") : dir / "data";
    // Root writes into a read-only directory; /proc refuses new files to everyone.
    const bool asRoot = c.kind == 2 && ::geteuid() == 0;
    if (asRoot) data = "/proc";
    if (c.kind == 2 && !asRoot) {
        // The directory has to exist before its rights can be cut. The call replaces the whole
        // mode, leaving read and search for the owner and nothing for group or others.
        std::filesystem::create_directories(data);
        std::filesystem::permissions(data, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    }
    auto r = RunBuiltProgram(TussleSimPath(), {"--seconds", "1", "--no-progress", "--data-dir", data.string()});
    // Write permission comes back before the checks, so the temporary tree can be removed whatever
    // their outcome.
    if (c.kind == 2 && !asRoot) std::filesystem::permissions(data, std::filesystem::perms::owner_all);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.out << r.err;
    EXPECT_NE((r.out + r.err).find(c.result), std::string::npos) << r.out << r.err;
}

// The last row is the counterpart: the same arguments with a usable directory must end in a normal
// session, which shows that the refusals come from the directory alone.
INSTANTIATE_TEST_SUITE_P(Cases, TussleSimDataDir,
                         ::testing::Values(DataDirCase{"RegularFile", 1, 2, "is not a directory"},
                                           DataDirCase{"ReadOnly", 2, 2, "is not writable"},
                                           DataDirCase{"FreshDirectory", 0, 0, "result: OK"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TussleSimTest, DownloadsTheConfiguredTextureOnceAndFindsItCachedNextRun) {
    velmora::testing::TempDir data;
    // This run leaves out --no-progress on purpose, because the percentage is also expected on
    // standard error below.
    auto first = RunBuiltProgram(TussleSimPath(), {"--seconds", "1", "--data-dir", data.Path().string()});
    EXPECT_EQ(first.exitCode, 0) << first.out << first.err;
    for (const char* expected : {"texture \"logo\" is not cached: downloading it", "downloading \"logo\": 100%",
                                 "texture \"logo\" loaded (2x2)", "logo served 1 time(s)"})
        EXPECT_NE(first.out.find(expected), std::string::npos) << "missing: " << expected << "\n" << first.out;
    EXPECT_NE(first.err.find("downloading \"logo\": 100%"), std::string::npos) << first.err;

    auto second = RunBuiltProgram(TussleSimPath(),
                                  {"--seconds", "1", "--no-progress", "--data-dir", data.Path().string()});
    EXPECT_EQ(second.exitCode, 0) << second.out << second.err;
    for (const char* expected :
         {"texture \"logo\" is up to date in the cache", "texture \"logo\" loaded (2x2)", "logo served 0 time(s)"})
        EXPECT_NE(second.out.find(expected), std::string::npos) << "missing: " << expected << "\n" << second.out;
    // Stricter than the counter of served files: the word must not appear at all, so even an
    // announced download fails the test.
    EXPECT_EQ(second.out.find("downloading"), std::string::npos) << second.out;
}

namespace {
// Returns the lines of the text that contain the needle, without their line breaks. For "a\nb" and
// needle "b", the first pass cuts "a" and moves start to 2, the second finds no further break,
// takes "b" and stops. A final line break adds no empty line, and an empty text gives an empty
// list.
std::vector<std::string> LinesWith(const std::string& text, const std::string& needle) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        const std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (line.find(needle) != std::string::npos) lines.push_back(line);
        // Without this exit the next statement would add 1 to npos, which wraps to 0, and the loop
        // would start over from the beginning.
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return lines;
}
}  // namespace

TEST(TussleSimTest, PrivacyPopupIsAcceptedOnceOnAFreshDevice) {
    velmora::testing::TempDir data;
    const std::vector<std::string> args = {"--seconds", "3", "--no-progress", "--data-dir", data.Path().string()};
    auto first = RunBuiltProgram(TussleSimPath(), args);
    EXPECT_EQ(first.exitCode, 0) << first.out << first.err;
    const auto shown = LinesWith(first.out, "Important Notice");
    // Has to be an ASSERT, since shown[0] is read next and would not exist in an empty list.
    ASSERT_EQ(shown.size(), 1u) << first.out;
    EXPECT_NE(shown[0].find("https://www.marlowbyte.example/terms-of-service"), std::string::npos) << shown[0];
    EXPECT_NE(shown[0].find("https://www.marlowbyte.example/privacy-policy"), std::string::npos) << shown[0];
    EXPECT_EQ(LinesWith(first.out, "consent  PrivacyPolicy Granted").size(), 1u) << first.out;
    EXPECT_EQ(LinesWith(first.out, "consent  Analytics Granted").size(), 1u) << first.out;

    auto second = RunBuiltProgram(TussleSimPath(), args);
    EXPECT_EQ(second.exitCode, 0) << second.out << second.err;
    EXPECT_TRUE(LinesWith(second.out, "Important Notice").empty()) << second.out;
    // The needle leaves out "Granted", so a line with any other outcome for this consent would
    // fail as well.
    EXPECT_TRUE(LinesWith(second.out, "consent  PrivacyPolicy").empty()) << second.out;

    // A German device gets the German addresses.
    velmora::testing::TempDir german;
    // A separate directory is needed because the first device has already stored its consent and
    // would not show the notice again.
    auto de = RunBuiltProgram(TussleSimPath(), {"--seconds", "2", "--no-progress", "--language", "German", "--data-dir",
                                                german.Path().string()});
    const auto shownDe = LinesWith(de.out, "Important Notice");
    ASSERT_EQ(shownDe.size(), 1u) << de.out;
    EXPECT_NE(shownDe[0].find("https://www.marlowbyte.example/de/datenschutz"), std::string::npos) << shownDe[0];
}
