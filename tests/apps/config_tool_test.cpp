// velmora-tool config-hash and config-check on real files.
#include <gtest/gtest.h>

#include <string>

#include "temp_dir.h"
#include "tool_runner.h"

namespace velmora::testing {
namespace {

const std::string kShipped = std::string(VELMORA_SOURCE_DIR) + "/demo/Core/config.json";

// md5sum serves as an independent reference, so the test needs it at this fixed path. The expected
// digest is computed at run time and stays right when the shipped document is edited.
TEST(ConfigHashCommandTest, AgreesWithMd5sumOnTheShippedDocument) {
    const ToolResult md5sum = RunBuiltProgram("/usr/bin/md5sum", {kShipped});
    ASSERT_EQ(md5sum.exitCode, 0) << md5sum.err;
    // md5sum prints the 32 hex digits first and the file name after them.
    const std::string expected = md5sum.out.substr(0, 32);

    const ToolResult printed = RunVelmoraTool({"config-hash", kShipped});
    EXPECT_EQ(printed.exitCode, 0) << printed.err;
    EXPECT_EQ(printed.out, expected + "\n");

    TempDir dir;
    const auto out = dir / "config_hash_value.cpp";
    const ToolResult emitted = RunVelmoraTool({"config-hash", "--emit-cpp", kShipped, out.string()});
    EXPECT_EQ(emitted.exitCode, 0) << emitted.err;
    // Looks for the assignment alone, leaving the rest of the generated source free to change.
    EXPECT_NE(dir.Read("config_hash_value.cpp").find("ConfigHash::HashValue = \"" + expected + "\";"),
              std::string::npos);
}

TEST(ConfigHashCommandTest, BadArguments) {
    EXPECT_EQ(RunVelmoraTool({"config-hash"}).exitCode, 2);
    // --emit-cpp takes an input and an output path; with one of them absent it is a usage error
    // (2), while an unreadable input gives 1.
    EXPECT_EQ(RunVelmoraTool({"config-hash", "--emit-cpp", kShipped}).exitCode, 2);
    EXPECT_EQ(RunVelmoraTool({"config-hash", "/nonexistent/config.json"}).exitCode, 1);
}

TEST(ConfigCheckCommandTest, ShippedDocumentUsesOnlyKnownNodes) {
    const ToolResult r = RunVelmoraTool({"config-check", kShipped});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // The report pairs each top-level key with the node type that claims it.
    EXPECT_NE(r.out.find("servicesFacade: Velmora.ServicesFacadeConfigNode, Core\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("diagnostics: Velmora.DiagnosticsConfig, Core\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("0 warnings"), std::string::npos) << r.out;
}

// Findings are warnings, not failures: every case must still exit with 0 and name the problem on
// standard output.
TEST(ConfigCheckCommandTest, WarnsAboutWhatNoNodeReads) {
    struct Case {
        const char* document;
        const char* warning;
    };
    // In the trailing-text case the document takes 18 bytes and a space follows, so "trailing"
    // starts at zero-based offset 19, the number in the message.
    const Case cases[] = {
        {R"({"mystery":{"a":1}})", "warning: no registered node type claims the key 'mystery'"},
        {R"({"diagnostics":{"throwExceptions":"maybe"}})",
         "warning: diagnostics: Can't parse and match type for field: throwExceptions with value 'maybe'"},
        {R"({"servicesFacade":{"waitForRemote":true}})",
         "warning: servicesFacade: 'waitForRemote' names no field of Velmora.ServicesFacadeConfigNode, Core"},
        // Read as the SDK reads them, but json-format refuses them.
        {R"({"diagnostics":{}} trailing)",
         "warning: text after the end of the JSON document (byte 19) is ignored by the SDK"},
        {R"({"diagnostics":{},"diagnostics":{}})",
         "warning: the reader: Exception has not been thrown! An item with the same key has already been added. Key: "
         "diagnostics"},
    };
    TempDir dir;
    for (const auto& c : cases) {
        // Adds the document to any failure message, since all cases share the same checks.
        SCOPED_TRACE(c.document);
        // Each case writes config.json anew in the same directory, so the cases must run one after
        // another.
        const ToolResult r = RunVelmoraTool({"config-check", dir.Write("config.json", c.document).string()});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_NE(r.out.find(c.warning), std::string::npos) << r.out;
    }
}

// Unlike the trailing text above, a document cut off before its closing braces is an error: the
// exit code is non-zero and the message goes to standard error.
TEST(ConfigCheckCommandTest, MalformedDocumentFailsWithTheReadersMessage) {
    TempDir dir;
    const ToolResult r = RunVelmoraTool({"config-check", dir.Write("config.json", R"({"diagnostics":{)").string()});
    EXPECT_NE(r.exitCode, 0);
    EXPECT_NE(r.err.find("JSON error"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace velmora::testing
