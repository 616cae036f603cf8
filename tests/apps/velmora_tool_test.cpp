#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "temp_dir.h"
#include "tool_runner.h"

namespace velmora::testing {
namespace {

std::string Md5sumOf(const std::filesystem::path& file) {
    const std::string command = "md5sum '" + file.string() + "'";
    std::FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return {};
    char line[128] = {};
    const bool read = std::fgets(line, sizeof line, pipe) != nullptr;
    pclose(pipe);
    return read ? std::string(line, 32) : std::string();
}

TEST(VelmoraToolMd5Test, DigestsTexts) {
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"md5", "abc"}, "900150983cd24fb0d6963f7d28e17f72"},
        {{"md5", ""}, "d41d8cd98f00b204e9800998ecf8427e"},
        {{"md5", "\xc3\xbc"}, "c03410a5204b21cd8229ff754688d743"},
        {{"md5", "--", "--file"}, "19f1d649a5d0b544788de2ca38a33671"},
        {{"md5", "--", "--help"}, "0c113ca6d57519b559ba5a426be3c6b6"},
    };
    for (const auto& [args, digest] : cases) {
        const ToolResult r = RunVelmoraTool(args);
        EXPECT_EQ(r.exitCode, 0) << args.back() << ": " << r.err;
        EXPECT_EQ(r.out, digest + "\n") << args.back();
        EXPECT_EQ(r.err, "");
    }
}

TEST(VelmoraToolMd5Test, StreamsFilesLikeMd5sum) {
    TempDir dir("velmora-tool");
    std::string big(3 * 65536 + 17, '\0');
    std::uint32_t x = 1;
    for (char& c : big) c = static_cast<char>((x = x * 1103515245u + 12345u) >> 24);
    for (const auto& [name, content] : std::vector<std::pair<std::string, std::string>>{
             {"empty.bin", ""}, {"big.bin", big}, {"with space.txt", "hello\n"}}) {
        const auto file = dir.Write(name, content);
        const ToolResult r = RunVelmoraTool({"md5", "--file", file.string()});
        EXPECT_EQ(r.exitCode, 0) << name << ": " << r.err;
        ASSERT_EQ(r.out.size(), 33u) << name;
        EXPECT_EQ(r.out.substr(0, 32), Md5sumOf(file)) << name;
    }
    EXPECT_EQ(RunVelmoraTool({"md5", "--file", "-"}, "abc").out, "900150983cd24fb0d6963f7d28e17f72\n");
}

TEST(VelmoraToolTest, BadArgumentsGiveUsageAndExitCode2) {
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"no-such-command"},
        {"md5"},
        {"md5", "--file"},
        {"md5", "a", "b"},
        {"md5", "--bogus"},
    };
    for (const auto& args : cases) {
        const ToolResult r = RunVelmoraTool(args);
        std::string shown;
        for (const auto& a : args) shown += a + " ";
        EXPECT_EQ(r.exitCode, 2) << shown;
        EXPECT_EQ(r.out, "") << shown;
        EXPECT_NE(r.err.find("Usage:"), std::string::npos) << shown << r.err;
    }
}

TEST(VelmoraToolTest, UnreadableFileFailsWithExitCode1) {
    TempDir dir("velmora-tool");
    for (const auto& path : {dir / "missing.txt", dir.Path()}) {
        const ToolResult r = RunVelmoraTool({"md5", "--file", path.string()});
        EXPECT_EQ(r.exitCode, 1) << path;
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find(path.string()), std::string::npos) << r.err;
    }
}

TEST(VelmoraToolTest, HelpListsCommands) {
    for (const auto& args : std::vector<std::vector<std::string>>{{"--help"}, {"-h"}, {"help"}}) {
        const ToolResult r = RunVelmoraTool(args);
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_NE(r.out.find("md5"), std::string::npos) << r.out;
    }
    const ToolResult r = RunVelmoraTool({"md5", "--help"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(r.out.find("velmora-tool md5 --file PATH"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace velmora::testing
