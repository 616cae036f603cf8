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
