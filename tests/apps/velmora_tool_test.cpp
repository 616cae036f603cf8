/*
 * Drives the command line tool from outside: arguments, and where needed standard input, go in
 * through RunVelmoraTool, and the exit code and both output streams come back. Digests are
 * compared with known values and with the system's md5sum. Exit code 0 goes with a result on
 * standard output, 1 with input that cannot be read or is refused, and 2 with wrong usage. The
 * failure tests also require standard output to stay empty, so a calling script cannot take an
 * error text for a result.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "temp_dir.h"
#include "tool_runner.h"

namespace velmora::testing {
namespace {

// Gets a reference digest by running md5sum in a shell and keeping the first 32 characters of its
// line, which are the hexadecimal digest; the path follows them, so cutting a long line at 127
// characters does no harm. The single quotes keep a path with spaces together, so the path itself
// must not contain one. A failure gives an empty string, which cannot equal the tool's 32
// characters.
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
    // An empty text is a valid argument, unlike a missing one, which is a usage error below.
    // "\xc3\xbc" is a two-byte UTF-8 character and is hashed as those bytes. After "--" even
    // "--file" and "--help" are plain text to digest.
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
    // 3 * 65536 + 17 = 196625 bytes, so reading in blocks of 65536 or a smaller power of two ends
    // with a partial block.
    std::string big(3 * 65536 + 17, '\0');
    std::uint32_t x = 1;
    // The unsigned product wraps at 32 bits, so the content is the same on each run. The top byte
    // is taken because the low bits of such a generator repeat quickly. The first step gives
    // 1103527590, whose top byte is 65, the letter A.
    for (char& c : big) c = static_cast<char>((x = x * 1103515245u + 12345u) >> 24);
    for (const auto& [name, content] : std::vector<std::pair<std::string, std::string>>{
             {"empty.bin", ""}, {"big.bin", big}, {"with space.txt", "hello\n"}}) {
        const auto file = dir.Write(name, content);
        const ToolResult r = RunVelmoraTool({"md5", "--file", file.string()});
        EXPECT_EQ(r.exitCode, 0) << name << ": " << r.err;
        // 32 hexadecimal digits and the line break.
        ASSERT_EQ(r.out.size(), 33u) << name;
        EXPECT_EQ(r.out.substr(0, 32), Md5sumOf(file)) << name;
    }
    EXPECT_EQ(RunVelmoraTool({"md5", "--file", "-"}, "abc").out, "900150983cd24fb0d6963f7d28e17f72\n");
}

TEST(VelmoraToolTest, BadArgumentsGiveUsageAndExitCode2) {
    const std::vector<std::vector<std::string>> cases = {
        {}, {"no-such-command"}, {"md5"}, {"md5", "--file"}, {"md5", "a", "b"}, {"md5", "--bogus"},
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
    // A directory can exist and still not be readable as a file, so it must fail like the missing
    // path, with the path named in the message.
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
    // Directly after the command, --help asks for that command's usage; only after "--" is it a
    // text, as in the digest cases.
    const ToolResult r = RunVelmoraTool({"md5", "--help"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(r.out.find("velmora-tool md5 --file PATH"), std::string::npos) << r.out;
}

struct InputCase {
    const char* name;
    std::vector<std::string> args;  // "{fifo}", "{dir}", "{file}" stand for paths of the test
    std::string input;              // standard input
    int exitCode;
    const char* error;
};

class ToolInputs : public ::testing::TestWithParam<InputCase> {};

// Every command reads a regular file or standard input, up to --max-bytes;
// FIFOs, directories and devices are refused before anything is read.
TEST_P(ToolInputs, AreRegularFilesWithinTheLimit) {
    const auto& c = GetParam();
    TempDir dir("velmora-tool-input");
    const auto fifo = dir / "fifo";
    // Nothing opens this FIFO for writing, so a plain blocking open for reading would wait
    // forever. The FIFO cases can only end if the tool finds out the file type without such an
    // open.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const auto file = dir.Write("doc.json", "{\"a\": [1, 2, 3]}");
    std::vector<std::string> args;
    // Taken by value because placeholders are replaced in the copy. A placeholder has to be the
    // whole argument; one embedded in "--option={file}" would be passed on as it stands.
    for (std::string a : c.args) {
        if (a == "{fifo}") a = fifo.string();
        if (a == "{dir}") a = dir.Path().string();
        if (a == "{file}") a = file.string();
        args.push_back(a);
    }
    const auto r = RunVelmoraTool(args, c.input);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
}

// doc.json holds 16 bytes, above the limit of 8, and "12345" is one byte over 4. The rows use both
// spellings, "--max-bytes 8" and "--max-bytes=4". A limit that is no number is wrong usage and
// gives 2, whereas input over a valid limit gives 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, ToolInputs,
    ::testing::Values(
        InputCase{"Md5OfAFifo", {"md5", "--file", "{fifo}"}, "", 1, "is not a regular file"},
        InputCase{"JsonFormatOfAFifo", {"json-format", "{fifo}"}, "", 1, "is not a regular file"},
        InputCase{"TsvCheckOfAFifo", {"tsv-check", "{fifo}"}, "", 1, "is not a regular file"},
        InputCase{"ConfigCheckOfAFifo", {"config-check", "{fifo}"}, "", 1, "is not a regular file"},
        InputCase{"ConfigHashOfAFifo", {"config-hash", "{fifo}"}, "", 1, "is not a regular file"},
        InputCase{"Md5OfAnEndlessDevice", {"md5", "--file", "/dev/zero"}, "", 1, "is not a regular file"},
        InputCase{"JsonFormatOfAnEndlessDevice", {"json-format", "/dev/zero"}, "", 1, "is not a regular file"},
        InputCase{"ConfigHashOfADirectory", {"config-hash", "{dir}"}, "", 1, "is not a regular file"},
        InputCase{"FileOverTheLimit",
                  {"json-format", "--max-bytes", "8", "{file}"},
                  "",
                  1,
                  "is larger than 8 bytes (raise the limit with --max-bytes)"},
        InputCase{"StandardInputOverTheLimit",
                  {"md5", "--max-bytes=4", "--file", "-"},
                  "12345",
                  1,
                  "standard input is larger than 4 bytes"},
        InputCase{"BadLimit",
                  {"json-format", "--max-bytes", "lots", "{file}"},
                  "",
                  2,
                  "--max-bytes needs a positive whole number of bytes"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(VelmoraToolInputs, WithinTheLimitReadsAsBefore) {
    TempDir dir("velmora-tool-input");
    const auto file = dir.Write("doc.json", "{\"a\": [1, 2, 3]}");
    // The 16 bytes of the document fit under 17.
    auto r = RunVelmoraTool({"json-format", "--max-bytes", "17", file.string()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "{\"a\":[1,2,3]}\n");
    // Three bytes under a limit of 3: the limit itself is still allowed.
    r = RunVelmoraTool({"md5", "--max-bytes", "3", "--file", "-"}, "abc");
    EXPECT_EQ(r.out, "900150983cd24fb0d6963f7d28e17f72\n") << r.err;
}

}  // namespace
}  // namespace velmora::testing
