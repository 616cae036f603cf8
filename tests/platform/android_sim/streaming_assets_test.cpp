// Reading files inside the application package through java.net.URL,
// java.io.InputStreamReader and java.io.BufferedReader, as the file utility does.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "apk_builder.h"
#include "engine_harness.h"
#include "platform/android_sim/simulated_android_runtime.h"

using namespace velmora;
using namespace velmora::platform::android;
using namespace velmora::platform::android_sim;
using velmora::testing::BuildApk;
using velmora::testing::EngineHarness;
using velmora::testing::StreamingAssetUrl;

namespace {

// Fixture shared by the tests below. Each test gets a fresh directory, runtime and package, so
// handle counts and call logs start clean and no entry leaks from one test to the next.
struct StreamingAssetsTest : ::testing::Test {
    EngineHarness h;
    SimulatedAndroidRuntime rt;
    std::filesystem::path apk;
    void SetUp() override {
        // JavaClass is given no runtime by its callers, so this must come before the first Java
        // object is made.
        AndroidRuntime::SetCurrent(&rt);
        // The entries mix line endings on purpose: LF, CRLF, a lone CR, a blank line and a last
        // line without a terminator. The UTF-8 literal is split before "e" because a hex escape
        // takes every hex digit that follows it, and "e" is one.
        apk = BuildApk(h.Dir() / "app" / "base.apk",
                       {{"assets/Core/config.json", "{\n  \"a\": 1\r\n}"},
                        {"assets/lines.txt", "one\r\ntwo\rthree\n\nlast"},
                        {"assets/empty.txt", ""},
                        {"assets/utf8.txt", "Gr\xC3\xBC\xC3\x9F" "e \xF0\x9F\x98\x80"}});
    }

    // Every line until readLine answers null; all handles released afterwards.
    std::vector<std::string> ReadLines(const std::string& address) {
        JavaObject url = JavaClass("java.net.URL").New(address);
        JavaObject stream = url.Call<JavaObject>("openStream");
        JavaObject reader = JavaClass("java.io.InputStreamReader").New(stream);
        JavaObject buffered = JavaClass("java.io.BufferedReader").New(reader);
        // The optional keeps a blank line apart from the end of the file: a blank line arrives as
        // an empty string and is stored, while null ends the loop.
        std::vector<std::string> lines;
        while (auto line = buffered.Call<std::optional<std::string>>("readLine")) lines.push_back(*line);
        buffered.Call("close");
        // Closing the reader does not stand in for releasing the Java handles, which the handle
        // count in the tests relies on. The loop goes through pointers so that Dispose acts on
        // these four objects themselves, in reverse order of creation.
        for (auto* handle : {&buffered, &reader, &stream, &url}) handle->Dispose();
        return lines;
    }
};

TEST_F(StreamingAssetsTest, ReadsEntriesLineByLine) {
    EXPECT_EQ(ReadLines(StreamingAssetUrl(apk, "Core/config.json")),
              (std::vector<std::string>{"{", "  \"a\": 1", "}"}));
    // CRLF counts as one terminator, so "one" is not followed by a blank line. The lone CR ends
    // "two", and the second of the two LFs after "three" yields the empty string.
    EXPECT_EQ(ReadLines(StreamingAssetUrl(apk, "lines.txt")),
              (std::vector<std::string>{"one", "two", "three", "", "last"}));
    // An empty file gives no lines at all, rather than one empty line.
    EXPECT_EQ(ReadLines(StreamingAssetUrl(apk, "empty.txt")), std::vector<std::string>{});
    EXPECT_EQ(ReadLines(StreamingAssetUrl(apk, "utf8.txt")),
              std::vector<std::string>{"Gr\xC3\xBC\xC3\x9F" "e \xF0\x9F\x98\x80"});
    // Plain file addresses go to the file system.
    const auto plain = h.Dir().Write("plain.txt", "x\ny\n");
    // The final LF ends "y" and does not open a third line.
    EXPECT_EQ(ReadLines("file://" + plain.string()), (std::vector<std::string>{"x", "y"}));
    EXPECT_EQ(rt.OpenHandleCount(), 0u);

    const auto calls = rt.CallLog();
    // Stops the test here if the log is too short, since the lines below index it. Entries 0 to 3
    // come from the first ReadLines call above.
    ASSERT_GE(calls.size(), 4u);
    EXPECT_EQ(calls[0], (JavaCall{"java.net.URL", "<init>", StreamingAssetUrl(apk, "Core/config.json")}));
    EXPECT_EQ(calls[1], (JavaCall{"java.net.URL", "openStream", ""}));
    // An object argument is logged by its Java class name, a string argument by its text, and a
    // call without arguments by an empty string.
    EXPECT_EQ(calls[2], (JavaCall{"java.io.InputStreamReader", "<init>", "java.io.InputStream"}));
    EXPECT_EQ(calls[3], (JavaCall{"java.io.BufferedReader", "<init>", "java.io.InputStreamReader"}));
}

TEST_F(StreamingAssetsTest, ReaderReadsUtf16UnitsAndStreamFillsAByteBuffer) {
    JavaObject url = JavaClass("java.net.URL").New(StreamingAssetUrl(apk, "utf8.txt"));
    JavaObject reader = JavaClass("java.io.InputStreamReader").New(url.Call<JavaObject>("openStream"));
    std::vector<int> units;
    // One call to read gives one UTF-16 unit, and -1 marks the end, which no unit can equal.
    for (int u; (u = reader.Call<int>("read")) != -1;) units.push_back(u);
    // The 12 bytes become 8 units. The last four bytes are U+1F600, above 0xFFFF, so it takes a
    // surrogate pair: 0xF600 remains after subtracting 0x10000, giving 0xD800 + 0x3D and 0xDC00 +
    // 0x200.
    EXPECT_EQ(units, (std::vector<int>{'G', 'r', 0xFC, 0xDF, 'e', ' ', 0xD83D, 0xDE00}));

    // The empty file reads -1 at once (the file utility counts it as missing).
    JavaObject empty = JavaClass("java.net.URL").New(StreamingAssetUrl(apk, "empty.txt"));
    EXPECT_EQ(JavaClass("java.io.InputStreamReader").New(empty.Call<JavaObject>("openStream")).Call<int>("read"), -1);

    JavaObject stream = JavaClass("java.net.URL").New(StreamingAssetUrl(apk, "lines.txt")).Call<JavaObject>("openStream");
    const int size = stream.Call<int>("available");
    // 5 bytes for "one" with CRLF, 4 for "two" with CR, 7 for "three" with two LFs and 4 for
    // "last" make 20. The assertion also guards the buffer size derived from it.
    ASSERT_EQ(size, 20);
    JavaByteArray buffer(static_cast<std::size_t>(size));
    EXPECT_EQ(stream.Call<int>("read", buffer, 0, size), size);
    EXPECT_EQ(std::string(buffer.Bytes().begin(), buffer.Bytes().end()), "one\r\ntwo\rthree\n\nlast");
    // At the end of the stream a bulk read answers -1, not a count of 0.
    EXPECT_EQ(stream.Call<int>("read", buffer, 0, size), -1);
    stream.Call("close");
    EXPECT_THROW(stream.Call<int>("read"), JavaException);
}

TEST_F(StreamingAssetsTest, MissingEntriesAndPackagesFailLikeJava) {
    const std::string missingApk = (h.Dir() / "app" / "split_config.apk").string();
    const auto notZip = h.Dir().Write("app/broken.apk", "not a zip");
    // An empty detail means that only the exception class is compared, not the message.
    struct Case {
        std::string address;
        std::string exceptionClass;
        std::string detail;
    };
    // In a jar address the part before "!/" names the package and the part after it the entry. The
    // rows fail at different points: entry, package, archive format, plain file and protocol.
    const Case cases[] = {
        {StreamingAssetUrl(apk, "nothing.json"), "java.io.FileNotFoundException",
         "JAR entry assets/nothing.json not found in " + apk.string()},
        {"jar:file://" + missingApk + "!/assets/Core/config.json", "java.io.FileNotFoundException",
         missingApk + " (No such file or directory)"},
        {"jar:file://" + notZip.string() + "!/assets/a", "java.util.zip.ZipException", ""},
        {"file://" + (h.Dir() / "none.txt").string(), "java.io.FileNotFoundException",
         (h.Dir() / "none.txt").string() + " (No such file or directory)"},
        {"https://127.0.0.1/x", "java.io.IOException", ""},
    };
    for (const auto& c : cases) {
        // Creating the URL succeeds for each of these addresses; the failure belongs to
        // openStream, so this line stays outside the try block.
        JavaObject url = JavaClass("java.net.URL").New(c.address);
        try {
            url.Call<JavaObject>("openStream");
            ADD_FAILURE() << "no exception for " << c.address;
        } catch (const JavaException& e) {
            EXPECT_EQ(e.JavaClassName(), c.exceptionClass) << c.address;
            if (!c.detail.empty()) {
                EXPECT_EQ(e.Detail(), c.detail);
            }
            EXPECT_NE(std::string(e.what()).find("java.net.URL.openStream"), std::string::npos) << e.what();
        }
    }
    // These two fail earlier, in the constructor: one has no protocol and the other an unsupported
    // one.
    for (const char* bad : {"no-protocol", "gopher://x"}) {
        try {
            JavaClass("java.net.URL").New(bad);
            ADD_FAILURE() << bad;
        } catch (const JavaException& e) {
            EXPECT_EQ(e.JavaClassName(), "java.net.MalformedURLException");
        }
    }
    // Nothing in this test calls Dispose, so a count of zero depends on handles being released as
    // they leave scope, also when an exception unwinds past them.
    EXPECT_EQ(rt.OpenHandleCount(), 0u);
}

}  // namespace
