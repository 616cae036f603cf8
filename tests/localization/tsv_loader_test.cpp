/*
 * Feeds small TSV texts to TSVLoader::Parse and checks the tables, their order and the issues it
 * returns. The first line is the header: its first field can be any label and the others name
 * languages; later lines hold a key followed by one text per language. The parsing rules live in a
 * table of cases run by one body, while separate tests cover order, line numbers and very wide
 * headers. Faulty input does not stop parsing, so a case checks both what was kept and what was
 * reported.
 */
#include <velmora/localization/tsv_loader.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmora::localization {
namespace {

struct Row {
    const char* language;
    const char* key;
    const char* expected;  // null: the key is absent
};

struct TsvCase {
    const char* name;
    const char* text;
    // Spot checks, not the full contents: a cell that is not listed here goes unchecked.
    std::vector<Row> rows;
    // The exact sequence of issues expected; an empty list means that parsing must report nothing.
    std::vector<TsvIssueKind> issues;
};

class TsvRows : public ::testing::TestWithParam<TsvCase> {};

TEST_P(TsvRows, ParsesByTheTableRules) {
    const auto& c = GetParam();
    const TsvParseResult result = TSVLoader::Parse(c.text);
    for (const auto& row : c.rows) {
        // A missing language stops the case, because the lookups below go through the table. A
        // null expected text therefore means a known language without that key.
        const LocalizationTable* table = result.tables.Find(row.language);
        ASSERT_NE(table, nullptr) << row.language;
        const std::string* text = table->Find(row.key);
        if (!row.expected) {
            EXPECT_EQ(text, nullptr) << row.key;
        } else {
            ASSERT_NE(text, nullptr) << row.key;
            EXPECT_EQ(*text, row.expected) << row.language << " " << row.key;
        }
    }
    std::vector<TsvIssueKind> kinds;
    for (const auto& issue : result.issues) kinds.push_back(issue.kind);
    EXPECT_EQ(kinds, c.issues);
}

using K = TsvIssueKind;
// LF and CR each end a line, except that CR LF counts as one break. So "\n\r" in LfCrIsTwoBreaks
// leaves an empty row, stored with an empty key and text and without an issue. One final break
// does the same; "\n\n" at the end makes two empty rows, and that is reported. In
// InvalidUtf8Replaced the byte C3 needs a continuation byte, but "(" is not one, so C3 alone
// becomes the three bytes EF BF BD and "(" stays.
INSTANTIATE_TEST_SUITE_P(
    Cases, TsvRows,
    ::testing::Values(
        TsvCase{"HeaderAndOneRow",
                "label\tEnglish\tFrench\nplay\tPlay\tJouer",
                {{"French", "play", "Jouer"}, {"English", "play", "Play"}},
                {}},
        TsvCase{"KeyOnlyRowGivesEmptyTexts",
                "k\tEnglish\tFrench\nplay",
                {{"English", "play", ""}, {"French", "play", ""}},
                {}},
        TsvCase{"AllThreeBreaks",
                "k\tEnglish\r\na\tA\rb\tB\nc\tC",
                {{"English", "a", "A"}, {"English", "b", "B"}, {"English", "c", "C"}},
                {}},
        TsvCase{"LfCrIsTwoBreaks", "k\tEnglish\n\ra\tA", {{"English", "a", "A"}, {"English", "", ""}}, {}},
        TsvCase{"FieldsAreNotTrimmed",
                "k\tEnglish\n a \t A ",
                {{"English", " a ", " A "}, {"English", "a", nullptr}},
                {}},
        TsvCase{"FinalLineBreakIsHarmless", "k\tEnglish\na\tA\n", {{"English", "", ""}}, {}},
        TsvCase{"TwoEmptyRows", "k\tEnglish\na\tA\n\n", {{"English", "a", "A"}}, {K::EmptyRows}},
        TsvCase{"RepeatedKeyFirstWins",
                "k\tEnglish\na\tFirst\na\tSecond",
                {{"English", "a", "First"}},
                {K::RepeatedKey}},
        TsvCase{"ExtraFieldsIgnored", "k\tEnglish\na\tA\tB\tC", {{"English", "a", "A"}}, {K::ExtraFields}},
        TsvCase{"UnknownLanguageKeptByName",
                "k\tEnglish\tElvish\na\tA\tAi",
                {{"Elvish", "a", "Ai"}},
                {K::UnknownLanguage}},
        TsvCase{"RepeatedLanguageFirstWins",
                "k\tEnglish\tEnglish\na\tA\tB",
                {{"English", "a", "A"}},
                {K::RepeatedLanguage}},
        TsvCase{"InvalidUtf8Replaced",
                "k\tEnglish\na\tx\xC3(y",
                {{"English", "a", "x\xEF\xBF\xBD(y"}},
                {K::InvalidUtf8}},
        TsvCase{"EmptyText", "", {}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TsvLoader, KeepsColumnAndRowOrder) {
    // Neither the columns nor the keys are in alphabetical order, so a loader that sorted them
    // would fail.
    const auto result = TSVLoader::Parse("k\tGerman\tEnglish\nz\t1\t2\na\t3\t4");
    ASSERT_EQ(result.tables.Size(), 2u);
    EXPECT_EQ(result.tables.Columns()[0].first, "German");
    EXPECT_EQ(result.tables.Columns()[1].first, "English");
    const auto& entries = result.tables.Columns()[0].second.Entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].first, "z");
    EXPECT_EQ(entries[1].first, "a");
}

TEST(TsvLoader, IssuesNameTheirLine) {
    const auto result = TSVLoader::Parse("k\tEnglish\na\tA\nb\tB\na\tC\tD");
    ASSERT_EQ(result.issues.size(), 2u);
    EXPECT_EQ(result.issues[0].kind, TsvIssueKind::ExtraFields);
    EXPECT_EQ(result.issues[0].line, 4u);
    EXPECT_EQ(result.issues[1].kind, TsvIssueKind::RepeatedKey);
    EXPECT_EQ(result.issues[1].line, 4u);
}

struct WideCase {
    const char* name;
    std::size_t names;    // distinct column names
    std::size_t repeats;  // how often each name appears, side by side
};

class WideTables : public ::testing::TestWithParam<WideCase> {};

// A header of some hundred thousand columns loads in one pass: each column is
// looked up once, not compared with every column before it (at these widths
// that took minutes, beyond the test's time limit).
TEST_P(WideTables, EveryColumnIsLookedUpOnce) {
    const auto& c = GetParam();
    std::string header = "key";
    for (std::size_t n = 0; n < c.names; ++n)
        for (std::size_t r = 0; r < c.repeats; ++r) header += "\tL" + std::to_string(n);
    const auto result = TSVLoader::Parse(header);
    // Repeats share the first column of their name, so the size counts names and not header
    // fields.
    ASSERT_EQ(result.tables.Size(), c.names);
    const std::string last = "L" + std::to_string(c.names - 1);
    EXPECT_EQ(result.tables.Columns().back().first, last);
    const LocalizationTable* table = result.tables.Find(last);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->Size(), 0u);
    // Each column names no language; each repeat is reported as well.
    EXPECT_EQ(result.issues.size(), c.names * c.repeats + c.names * (c.repeats - 1));
}

INSTANTIATE_TEST_SUITE_P(Cases, WideTables,
                         ::testing::Values(WideCase{"DistinctNames", 400000, 1}, WideCase{"EveryNameTwice", 300000, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velmora::localization
