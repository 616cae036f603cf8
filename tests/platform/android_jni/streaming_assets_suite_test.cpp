// Files inside the application package, read through java.net.URL,
// java.io.InputStreamReader and java.io.BufferedReader as the file utility
// does, on both runtimes. On the JNI runtime these are the Java platform's
// own classes: they keep no record, so the calls are checked on the
// simulation's log only.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "apk_builder.h"
#include "engine_harness.h"
#include <velmora/foundation/application.h>
#include <velmora/foundation/exceptions.h>
#include <velmora/foundation/file_utility.h>
#include "runtime_under_test.h"

using namespace velmora;
using namespace velmora::platform::android;
using velmora::foundation::FileUtility;
using velmora::platform::android_sim::JavaCall;
using velmora::testing::BuildApk;
using velmora::testing::EngineHarness;
using velmora::testing::StreamingAssetUrl;

namespace {

// Reads the entries of a small zip package on both runtimes, first through direct Java calls and
// then through FileUtility. SetUp builds the package and makes the runtime under test current
// before any test body creates a JavaClass without naming a runtime. ReadLines carries the
// line-by-line path, from address to stream to reader to lines, and the other tests call the
// stream and reader methods themselves. Where the runtimes differ, in exception classes, reads
// after close or the open-handle count, the tests branch on kJni.
template <class R>
struct StreamingAssets : ::testing::Test {
    // Declared before the runtime, so it is built first and destroyed last. The package file lies
    // in its directory.
    EngineHarness h;
    R rt;
    std::filesystem::path apk;
    // A compile-time constant, because the branches that use Simulated() must be dropped with `if
    // constexpr`: JniUnderTest has no such member, and a plain `if` would not compile for it.
    static constexpr bool kJni = std::is_same_v<R, velmora::testing::JniUnderTest>;

    void SetUp() override {
        AndroidRuntime::SetCurrent(&rt.Runtime());
        // The entries mix \n, \r\n and \r line ends, and config.json has no final newline. bin.dat
        // passes its length of 5 explicitly because it contains a zero byte; without the length
        // the string would stop after three bytes.
        apk = BuildApk(h.Dir() / "app" / "base.apk", {{"assets/Core/config.json", "{\n  \"a\": 1\r\n}"},
                                                      {"assets/lines.txt", "one\r\ntwo\rthree\n\nlast"},
                                                      {"assets/empty.txt", ""},
                                                      {"assets/utf8.txt",
                                                       "Gr\xC3\xBC\xC3\x9F"
                                                       "e \xF0\x9F\x98\x80"},
                                                      {"assets/bin.dat", std::string("a\r\n\0\xFF", 5)}});
    }

    // Every line until readLine answers null; all handles released afterwards.
    std::vector<std::string> ReadLines(const std::string& address) {
        // Each object wraps the one before it. No charset is given to InputStreamReader, so
        // decoding follows the runtime's default.
        JavaObject url = JavaClass("java.net.URL").New(address);
        JavaObject stream = url.Call<JavaObject>("openStream");
        JavaObject reader = JavaClass("java.io.InputStreamReader").New(stream);
        JavaObject buffered = JavaClass("java.io.BufferedReader").New(reader);
        std::vector<std::string> lines;
        while (auto line = buffered.Call<std::optional<std::string>>("readLine")) lines.push_back(*line);
        // Closing the outermost reader also closes the reader and stream it wraps, so one call is
        // enough. The handles are separate from that and are released below.
        buffered.Call("close");
        for (auto* handle : {&buffered, &reader, &stream, &url}) handle->Dispose();
        return lines;
    }
};
TYPED_TEST_SUITE(StreamingAssets, velmora::testing::Runtimes, velmora::testing::RuntimeNames);

TYPED_TEST(StreamingAssets, ReadsEntriesLineByLine) {
    const std::filesystem::path& apk = this->apk;
    // Line ends are dropped whichever kind they are, so \n and \r\n in the same file leave no
    // trace in the lines.
    EXPECT_EQ(this->ReadLines(StreamingAssetUrl(apk, "Core/config.json")),
              (std::vector<std::string>{"{", "  \"a\": 1", "}"}));
    // \r\n ends one line, not two, and a lone \r ends a line as well. The pair \n\n yields one
    // empty line, and "last" is returned although nothing terminates it.
    EXPECT_EQ(this->ReadLines(StreamingAssetUrl(apk, "lines.txt")),
              (std::vector<std::string>{"one", "two", "three", "", "last"}));
    // The first readLine already answers null, so the result is no lines at all, not one empty
    // line.
    EXPECT_EQ(this->ReadLines(StreamingAssetUrl(apk, "empty.txt")), std::vector<std::string>{});
    EXPECT_EQ(this->ReadLines(StreamingAssetUrl(apk, "utf8.txt")), std::vector<std::string>{"Gr\xC3\xBC\xC3\x9F"
                                                                                            "e \xF0\x9F\x98\x80"});
    // Plain file addresses go to the file system.
    const auto plain = this->h.Dir().Write("plain.txt", "x\ny\n");
    // The newline at the end closes "y" and does not start a third, empty line.
    EXPECT_EQ(this->ReadLines("file://" + plain.string()), (std::vector<std::string>{"x", "y"}));

    if constexpr (!TestFixture::kJni) {
        auto& sim = this->rt.Simulated();
        // Counts every handle still open after five ReadLines calls, so one missed Dispose would
        // show here.
        EXPECT_EQ(sim.OpenHandleCount(), 0u);
        const auto calls = sim.CallLog();
        ASSERT_GE(calls.size(), 4u);
        // The log is checked from its start, so config.json must stay the first address this test
        // reads. Object arguments appear in it as their class names.
        EXPECT_EQ(calls[0], (JavaCall{"java.net.URL", "<init>", StreamingAssetUrl(apk, "Core/config.json")}));
        EXPECT_EQ(calls[1], (JavaCall{"java.net.URL", "openStream", ""}));
        EXPECT_EQ(calls[2], (JavaCall{"java.io.InputStreamReader", "<init>", "java.io.InputStream"}));
        EXPECT_EQ(calls[3], (JavaCall{"java.io.BufferedReader", "<init>", "java.io.InputStreamReader"}));
        // The caller asks for a plain JavaObject and names no class, so the signature holds the
        // wildcard L*; where a class name would stand.
        EXPECT_EQ(calls[1].signature, "()L*;");
        EXPECT_EQ(calls[2].signature, "(L*;)V");
    }
}

TYPED_TEST(StreamingAssets, ReaderReadsUtf16UnitsAndStreamFillsAByteBuffer) {
    const std::filesystem::path& apk = this->apk;
    JavaObject url = JavaClass("java.net.URL").New(StreamingAssetUrl(apk, "utf8.txt"));
    JavaObject reader = JavaClass("java.io.InputStreamReader").New(url.Call<JavaObject>("openStream"));
    std::vector<int> units;
    // read answers an int from 0 to 0xFFFF, or -1 at the end, so the end cannot be confused with a
    // character.
    for (int u; (u = reader.Call<int>("read")) != -1;) units.push_back(u);
    // The emoji U+1F600 lies above 0xFFFF and arrives as two units: 0x1F600 - 0x10000 = 0xF600,
    // whose upper ten bits give 0xD800 + 0x3D = 0xD83D and lower ten bits 0xDC00 + 0x200 = 0xDE00.
    EXPECT_EQ(units, (std::vector<int>{'G', 'r', 0xFC, 0xDF, 'e', ' ', 0xD83D, 0xDE00}));

    // The empty file reads -1 at once (the file utility counts it as missing).
    JavaObject empty = JavaClass("java.net.URL").New(StreamingAssetUrl(apk, "empty.txt"));
    EXPECT_EQ(JavaClass("java.io.InputStreamReader").New(empty.Call<JavaObject>("openStream")).Call<int>("read"), -1);

    JavaObject stream =
        JavaClass("java.net.URL").New(StreamingAssetUrl(apk, "lines.txt")).Call<JavaObject>("openStream");
    const int size = stream.Call<int>("available");
    // 5 bytes for "one\r\n", 4 for "two\r", 6 for "three\n", 1 for the empty line and 4 for "last"
    // make 20. This must stop the test on failure, since the buffer below is sized from the value.
    ASSERT_EQ(size, 20);
    JavaByteArray buffer(static_cast<std::size_t>(size));
    EXPECT_EQ(stream.Call<int>("read", buffer, 0, size), size);
    // What Java wrote into the array must be visible on the C++ side afterwards. A raw stream also
    // keeps the line ends that readLine drops.
    EXPECT_EQ(std::string(buffer.Bytes().begin(), buffer.Bytes().end()), "one\r\ntwo\rthree\n\nlast");
    EXPECT_EQ(stream.Call<int>("read", buffer, 0, size), -1);
    stream.Call("close");
    if constexpr (TestFixture::kJni) {
        // The desktop JDK's jar stream reads its end (-1) after close; the
        // simulation raises an IOException. The file utility reads neither.
        EXPECT_EQ(stream.Call<int>("read"), -1);
    } else {
        EXPECT_THROW(stream.Call<int>("read"), JavaException);
    }
}

TYPED_TEST(StreamingAssets, MissingEntriesAndPackagesFailLikeJava) {
    const std::filesystem::path& apk = this->apk;
    // This package is never written, so opening it fails before any entry is looked up.
    const std::string missingApk = (this->h.Dir() / "app" / "split_config.apk").string();
    const auto notZip = this->h.Dir().Write("app/broken.apk", "not a zip");
    struct Case {
        std::string address;
        std::string exceptionClass;
        std::string detail;
    };
    // A missing package: the desktop JDK 17 opens zip files through java.nio
    // (NoSuchFileException with the path); Android, as simulated, through a
    // file stream (FileNotFoundException). Both are IOExceptions to the caller.
    const Case missingPackage = TestFixture::kJni ? Case{"", "java.nio.file.NoSuchFileException", missingApk}
                                                  : Case{"", "java.io.FileNotFoundException",
                                                         missingApk + " (No such file or directory)"};
    // An empty detail means the message is not compared, as for the broken zip, where only the
    // exception class is checked.
    const Case cases[] = {
        {StreamingAssetUrl(apk, "nothing.json"), "java.io.FileNotFoundException",
         "JAR entry assets/nothing.json not found in " + apk.string()},
        {"jar:file://" + missingApk + "!/assets/Core/config.json", missingPackage.exceptionClass,
         missingPackage.detail},
        {"jar:file://" + notZip.string() + "!/assets/a", "java.util.zip.ZipException", ""},
        {"file://" + (this->h.Dir() / "none.txt").string(), "java.io.FileNotFoundException",
         (this->h.Dir() / "none.txt").string() + " (No such file or directory)"},
    };
    for (const auto& c : cases) {
        // Outside the try on purpose: these addresses are well formed, so creating the URL must
        // succeed and only openStream may fail.
        JavaObject url = JavaClass("java.net.URL").New(c.address);
        try {
            url.Call<JavaObject>("openStream");
            ADD_FAILURE() << "no exception for " << c.address;
        } catch (const JavaException& e) {
            EXPECT_EQ(e.JavaClassName(), c.exceptionClass) << c.address;
            if (!c.detail.empty()) {
                EXPECT_EQ(e.Detail(), c.detail);
            }
            // The message must also name the Java class and method that was called, so a log line
            // shows where the failure came from.
            EXPECT_NE(std::string(e.what()).find("java.net.URL.openStream"), std::string::npos) << e.what();
        }
    }
    // Where a real connection would be tried the simulation answers an
    // IOException at once; Java reports the refused connection's own subclass.
    try {
        // The loopback address keeps the attempt on this machine. The JNI expectation holds only
        // while nothing listens on port 1.
        JavaClass("java.net.URL").New("https://127.0.0.1:1/x").Call<JavaObject>("openStream");
        ADD_FAILURE() << "no exception for https";
    } catch (const JavaException& e) {
        EXPECT_EQ(e.JavaClassName(), TestFixture::kJni ? "java.net.ConnectException" : "java.io.IOException");
    }
    // Here the constructor itself throws: the first address has no protocol, the second one that
    // URL has no handler for.
    for (const char* bad : {"no-protocol", "gopher://x"}) {
        try {
            JavaClass("java.net.URL").New(bad);
            ADD_FAILURE() << bad;
        } catch (const JavaException& e) {
            EXPECT_EQ(e.JavaClassName(), "java.net.MalformedURLException");
        }
    }
}

// The file utility's bridge: streaming assets come out of the package.
TYPED_TEST(StreamingAssets, FileUtilityReadsThePackage) {
    using foundation::Application;
    using TD = foundation::TargetDirectory;
    const auto& app = this->h->App();
    const std::string assets = "jar:file://" + this->apk.string() + "!/assets";
    // Only the streaming assets path is replaced, by the package's assets folder; the other three
    // paths remain the harness's own.
    Application::CacheRuntimeValues({app.dataPath, app.persistentDataPath, app.temporaryCachePath, assets, false});
    foundation::Exceptions::Initialize(nullptr);
    const TD s = TD::StreamingAssets;
    EXPECT_TRUE(FileUtility::FileExists("Core/config.json", s));
    EXPECT_FALSE(FileUtility::FileExists("missing.json", s));
    EXPECT_FALSE(FileUtility::FileExists("empty.txt", s));  // an empty entry counts as missing
    // Text is put together again from lines, each followed by \n. So "1\r\n}" comes back as
    // "1\n}\n", with the \r gone and a final newline the entry does not have.
    EXPECT_EQ(FileUtility::ReadTextFile("Core/config.json", s), "{\n  \"a\": 1\n}\n");
    EXPECT_EQ(FileUtility::ReadTextFile("utf8.txt", s),
              "Gr\xC3\xBC\xC3\x9F"
              "e \xF0\x9F\x98\x80\n");
    EXPECT_EQ(FileUtility::ReadTextFile("missing.json", s), std::nullopt);
    // Binary reading changes nothing: \r, the zero byte and 0xFF all survive.
    EXPECT_EQ(FileUtility::ReadBinaryFile("bin.dat", s), (FileUtility::Bytes{'a', '\r', '\n', 0x00, 0xFF}));
    const std::string url = StreamingAssetUrl(this->apk, "lines.txt");
    EXPECT_TRUE(FileUtility::AndroidStreamingAssetsFileExists(url));
    EXPECT_EQ(FileUtility::ReadAndroidStreamingAssetTextFile(url), "one\ntwo\nthree\n\nlast\n");
    // Reading by full address lets the Java exception through, whereas the read by target
    // directory above answers nullopt for a missing entry.
    EXPECT_THROW(FileUtility::ReadAndroidStreamingAssetTextFile(StreamingAssetUrl(this->apk, "none")), JavaException);
    EXPECT_THROW(FileUtility::ReadAndroidStreamingAssetBinaryFile("jar:file:///nowhere.apk!/assets/x"), JavaException);
    // The existence check answers false even for an address that URL rejects, instead of throwing.
    EXPECT_FALSE(FileUtility::AndroidStreamingAssetsFileExists("not a url"));
    if constexpr (!TestFixture::kJni) {
        // Covers the failed reads too: a handle left open on an exception path would be counted.
        EXPECT_EQ(this->rt.Simulated().OpenHandleCount(), 0u);
    }
    foundation::Exceptions::Deinitialize();
}

}  // namespace
