/*
 * Runs velmora-tool's tsv-check command on the demo table, on a table with one fault per rule, and
 * on inputs that are no table, then compares exit codes and messages. Exit code 0 goes with a
 * summary ending in ok, 1 with faults in the input or a file that cannot be used, and 2 with a
 * wrong number of arguments.
 */
#include <gtest/gtest.h>

#include <string>

#include "temp_dir.h"
#include "tool_runner.h"

namespace velmora::testing {
namespace {

TEST(TsvCheck, ShippedDemoTableIsClean) {
    const auto r = RunVelmoraTool({"tsv-check", std::string(VELMORA_SOURCE_DIR) + "/demo/localization.tsv"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("11 languages, 7 keys, ok"), std::string::npos) << r.out;
    EXPECT_EQ(r.err, "");
}

TEST(TsvCheck, ReportsEveryBrokenRule) {
    TempDir dir("velmora-tsv");
    const auto file = dir.Write("broken.tsv",
                                "key\tEnglish\tKlingon\n"
                                "play\tPlay\tx\textra\n"
                                "play\tAgain\n"
                                "bad\t\xC3(\n"
                                "\n\n");
    const auto r = RunVelmoraTool({"tsv-check", file.string()});
    EXPECT_EQ(r.exitCode, 1);
    for (const char* expected : {":1: unknown-language: line 1: the header \"Klingon\"", ":2: extra-fields",
                                 ":3: repeated-key", ":4: invalid-utf8", ":6: empty-rows"})
        EXPECT_NE(r.err.find(expected), std::string::npos) << expected << "\n" << r.err;
    // The summary counts the unknown Klingon column as a language and the repeated key as a key of
    // its own: play, play and bad make 3.
    EXPECT_NE(r.out.find("2 languages, 3 keys, 5 problems"), std::string::npos) << r.out;
}

TEST(TsvCheck, BadArgumentsAndMissingFiles) {
    EXPECT_EQ(RunVelmoraTool({"tsv-check"}).exitCode, 2);
    EXPECT_EQ(RunVelmoraTool({"tsv-check", "a", "b"}).exitCode, 2);
    const auto r = RunVelmoraTool({"tsv-check", "/nonexistent/table.tsv"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("cannot open /nonexistent/table.tsv"), std::string::npos);
}

struct NotATableCase {
    const char* name;
    const char* file;  // written to the folder; null: the folder itself
    // Held as a std::string so that the NUL cases keep their full length.
    std::string content;
    const char* error;
};

class TsvCheckNotATable : public ::testing::TestWithParam<NotATableCase> {};

// What is no table at all is an error, not a valid table of "0 languages".
TEST_P(TsvCheckNotATable, IsAnError) {
    const auto& c = GetParam();
    TempDir dir("velmora-tsv");
    // With a null file nothing is written, and the tool gets the folder itself as its argument.
    const auto path = c.file ? dir.Write(c.file, c.content) : dir.Path();
    const auto r = RunVelmoraTool({"tsv-check", path.string()});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("0 languages"), std::string::npos) << r.out;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TsvCheckNotATable,
    ::testing::Values(NotATableCase{"Directory", nullptr, "", "is not a regular file"},
                      NotATableCase{"JsonFile", "config.json", "{\"servicesFacade\": {\"a\": 1}}\n",
                                    "has no language columns"},
                      NotATableCase{"NulBytes", "zeros.tsv", std::string(64, '\0'), "holds NUL bytes"},
                      NotATableCase{"NulInsideATable", "mixed.tsv",
                                    std::string("key\tEnglish\nplay\tPl") + '\0' + "ay\n", "holds NUL bytes"},
                      NotATableCase{"EmptyFile", "empty.tsv", "", "has no language columns"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velmora::testing
