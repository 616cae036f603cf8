/*
 * Runs the built velmora-tool with its json-format command and checks the exit code, standard
 * output and standard error of each run. The document goes in as a file path or, when the path is
 * "-", through standard input, so the output of one run can feed the next. Good input comes out
 * compact with one closing newline, or spread over lines with --pretty; refused input leaves its
 * message on standard error and a non-zero exit code.
 */
#include <gtest/gtest.h>

#include "temp_dir.h"
#include "tool_runner.h"

using velmora::testing::RunVelmoraTool;

TEST(VelmoraToolJsonFormatTest, WritesCompactAndPretty) {
    velmora::testing::TempDir dir;
    const auto file = dir.Write("doc.json", "{ \"name\" : \"tussle\", \"n\": [1, 2] ,\"o\":{\"t\":true}}");
    auto compact = RunVelmoraTool({"json-format", file.string()});
    EXPECT_EQ(compact.exitCode, 0) << compact.err;
    EXPECT_EQ(compact.out, "{\"name\":\"tussle\",\"n\":[1,2],\"o\":{\"t\":true}}\n");

    // Each run reads what the one before it wrote, closing newline included, so a value lost or
    // changed by the pretty form shows up in the last comparison.
    auto pretty = RunVelmoraTool({"json-format", "--pretty", "-"}, compact.out);
    EXPECT_EQ(pretty.exitCode, 0) << pretty.err;
    EXPECT_NE(pretty.out.find("\n"), pretty.out.size() - 1);  // more than one line
    auto again = RunVelmoraTool({"json-format", "-"}, pretty.out);
    EXPECT_EQ(again.out, compact.out);  // pretty text reads back to the same document
}

TEST(VelmoraToolJsonFormatTest, MalformedTextPrintsTheReadersMessageAndExits2) {
    auto r = RunVelmoraTool({"json-format", "-"}, "{\"a\": [1, 2");
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find("JSON error at"), std::string::npos) << r.err;
    EXPECT_EQ(RunVelmoraTool({"json-format"}).exitCode, 2);
}

struct RejectedJsonCase {
    const char* name;
    // A std::string and not a C string, because an input may hold NUL: BinaryGarbage passes its
    // length, 10, and its ninth byte is NUL, where a C string would end.
    std::string input;
    const char* error;  // the reader's message, or ours for trailing text
};

class JsonFormatRejects : public ::testing::TestWithParam<RejectedJsonCase> {};

// A document the reader refuses, or one followed by more text, exits non-zero
// with the message and prints nothing.
TEST_P(JsonFormatRejects, ExitsNonZeroWithTheMessage) {
    const auto& c = GetParam();
    const auto r = RunVelmoraTool({"json-format", "-"}, c.input);
    EXPECT_NE(r.exitCode, 0);
    EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("Exception has not been thrown"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
}

// The offsets in the messages count bytes from 0. In TrailingWord the document fills offsets 0 to
// 6 and a space sits at 7, so the stray x is reported at 8; in SecondDocument the second bracket
// is at 4, after "[1]" and a newline.
INSTANTIATE_TEST_SUITE_P(
    Cases, JsonFormatRejects,
    ::testing::Values(
        RejectedJsonCase{"DuplicateKey", "{\"a\":1,\"a\":2}",
                         "An item with the same key has already been added. Key: a"},
        RejectedJsonCase{"NestedDuplicateKey", "{\"o\":{\"k\":[],\"k\":{}}}",
                         "An item with the same key has already been added. Key: k"},
        RejectedJsonCase{"TrailingWord", "{\"a\":1} x", "JSON error at '8': text follows the end of the JSON document"},
        RejectedJsonCase{"SecondDocument", "[1]\n[2]\n",
                         "JSON error at '4': text follows the end of the JSON document"},
        // Bytes that are no text come out escaped, with what was expected.
        RejectedJsonCase{"BinaryGarbage", std::string("\x89PNG\r\n\x1a\n\0\x01", 10),
                         "is not UTF-8 text (byte 0x89 at offset 0: \"\\x89PNG\\x0d\\x0a\\x1a\\x0a\\x00\\x01\"); "
                         "expected a JSON object or array in UTF-8 text"},
        RejectedJsonCase{"ControlBytes", "\x01\x02 hello",
                         "JSON error at '0' '\\x01\\x02 hello': Read a '\\x01' character"},
        RejectedJsonCase{"NoDocument", "nope", "this is not allowed.; expected a JSON object or array"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(VelmoraToolJsonFormatTest, WhitespaceAfterTheDocumentIsFine) {
    auto r = RunVelmoraTool({"json-format", "-"}, "  {\"a\": 1}\n\t \r\n");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "{\"a\":1}\n");
}
