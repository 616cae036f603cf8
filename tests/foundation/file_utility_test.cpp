/*
 * Exercises FileUtility on real files below the engine harness's directory. The tests cover how a
 * target directory and a relative path become a full path, which paths are refused, which file
 * errors are swallowed, and how streaming assets are read from an Android package. The fixture
 * hands the harness's paths to Application and switches Exceptions to throwing before each test.
 * Files are mostly prepared and checked with ReadRaw and WriteRaw, which go around the class under
 * test. Asynchronous writes finish only while frames are stepped, which FramesUntil does.
 */
#include <velmora/foundation/file_utility.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "apk_builder.h"
#include "engine_harness.h"
#include <velmora/foundation/application.h>
#include <velmora/foundation/exceptions.h>
#include <velmora/platform/android_sim/simulated_android_runtime.h>

namespace velmora::foundation {
namespace {

namespace fs = std::filesystem;
using platform::android::AndroidRuntime;
using platform::android_sim::SimulatedAndroidRuntime;
using Bytes = FileUtility::Bytes;
using TD = TargetDirectory;

// Binary mode brings line ends and byte-order marks back untouched. A file that can't be opened
// gives "", the same as an empty one, so existence has to be checked separately.
std::string ReadRaw(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Creates missing parent folders. The stream is a temporary, so the file is flushed and closed
// before the function returns.
void WriteRaw(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

class FileUtilityTest : public ::testing::Test {
protected:
    // The options let a derived fixture run the same set-up on another platform.
    explicit FileUtilityTest(platform::engine_headless::EngineOptions options = {}) : h(std::move(options)) {}

    void SetUp() override {
        AndroidRuntime::SetCurrent(&rt);
        const auto& app = h->App();
        // Application is static and may still hold the paths of the previous test's engine, so
        // they are replaced each time.
        Application::CacheRuntimeValues(
            {app.dataPath, app.persistentDataPath, app.temporaryCachePath, app.streamingAssetsPath, false});
        Exceptions::Initialize(nullptr);  // argument errors are thrown
    }
    void TearDown() override { Exceptions::Deinitialize(); }

    // The harness's streaming-assets address points at the default name, base.apk, in this folder;
    // a package built here is thus found without further set-up.
    fs::path Apk(const std::string& name = "base.apk") const { return h.Dir() / "device" / "app" / name; }
    std::size_t Logged(const std::string& text) { return h->GetConsole().Find(text).size(); }

    // Steps frames until `done` holds; the background writer is a real thread.
    bool FramesUntil(const std::function<bool()>& done) {
        // Runs at least one frame before testing. With 5000 rounds of at least 1 ms each it waits
        // five seconds or more before it gives up and returns false.
        for (int i = 0; i < 5000; ++i) {
            h.Frames(1);
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }

    testing::EngineHarness h;
    SimulatedAndroidRuntime rt;
};

TEST_F(FileUtilityTest, ResolvesEveryTargetDirectory) {
    const auto& app = h->App();
    struct Case {
        TD target;
        std::string relative;
        std::string expected;
    };
    // Global paths come back exactly as given, even with ".." in them. For the other targets the
    // root and a slash are put in front, while an empty relative path gives the bare root without
    // a trailing slash. On Android a streaming asset becomes an address inside the package.
    const Case cases[] = {
        {TD::Global, "a/b.txt", "a/b.txt"},
        {TD::Global, "/abs/../x", "/abs/../x"},
        {TD::DataPath, "a/b.txt", app.dataPath + "/a/b.txt"},
        {TD::PersistentDataPath, "a/b.txt", app.persistentDataPath + "/a/b.txt"},
        {TD::Cache, "a/b.txt", app.temporaryCachePath + "/a/b.txt"},
        {TD::PersistentDataPath, "", app.persistentDataPath},
        {TD::StreamingAssets, "Core/config.json", "jar:file://" + Apk().string() + "!/assets/Core/config.json"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FileUtility::GetGlobalPathToFile(c.relative, c.target), c.expected) << c.relative;

    // Before the engine reports the streaming-assets root it is derived from the package file.
    Application::SetStreamingAssetsPath("");
    Application::SetDataPath("/data/app/x/base.apk");
    EXPECT_EQ(FileUtility::GetGlobalPathToFile("a", TD::StreamingAssets), "jar:file:///data/app/x/base.apk!/assets/a");

    try {
        // 7 is no member of the enumeration; the error has to name the parameter and contain that
        // number.
        FileUtility::GetGlobalPathToFile("a", static_cast<TD>(7));
        ADD_FAILURE() << "no error for an unknown target";
    } catch (const ArgumentOutOfRangeException& e) {
        EXPECT_EQ(e.ParamName(), "targetDirectory");
        EXPECT_NE(e.Message().find("7"), std::string::npos) << e.Message();
    }
}

TEST_F(FileUtilityTest, RelativePathsMayNotLeaveTheirRoot) {
    // "a/.." is refused although it leads to the root itself, not above it. Absolute paths are
    // refused as well.
    for (const char* path : {"../outside.txt", "a/../../outside.txt", "a/..", "..", "/tmp/outside.txt"}) {
        for (TD target : {TD::DataPath, TD::PersistentDataPath, TD::Cache, TD::StreamingAssets}) {
            EXPECT_THROW(FileUtility::GetGlobalPathToFile(path, target), ArgumentException) << path;
            EXPECT_THROW(FileUtility::ReadTextFile(path, target), ArgumentException) << path;
        }
        EXPECT_THROW(FileUtility::WriteTextFile(path, "x", TD::PersistentDataPath), ArgumentException) << path;
        EXPECT_THROW(FileUtility::DeleteDirectory(path, TD::Cache), ArgumentException) << path;
        // The source doesn't exist, and a missing source alone would make the move do nothing. The
        // exception therefore shows that the destination is checked regardless.
        EXPECT_THROW(FileUtility::MoveFile("in.txt", path, TD::Cache), ArgumentException) << path;
    }
    EXPECT_FALSE(fs::exists(fs::path(h->App().persistentDataPath).parent_path() / "outside.txt"));
    // Names that only look like parent segments stay inside.
    FileUtility::WriteTextFile("..a/...", "in", TD::PersistentDataPath);
    EXPECT_EQ(ReadRaw(fs::path(h->App().persistentDataPath) / "..a" / "..."), "in");
}

TEST_F(FileUtilityTest, SymbolicLinksMayNotLeadOutOfTheirRoot) {
    const fs::path root = h->App().persistentDataPath;
    // A sibling of the root, so that a link or ".." can reach it while it still lies in the
    // harness's directory.
    const fs::path outside = root.parent_path() / "outside";
    WriteRaw(outside / "secret.txt", "secret");
    WriteRaw(root / "inside" / "own.txt", "own");
    // "out" and "secret-link.txt" lead outside the root, whereas "in" points to a folder within it
    // and must keep working.
    fs::create_directory_symlink(outside, root / "out");
    fs::create_symlink(outside / "secret.txt", root / "secret-link.txt");
    fs::create_directory_symlink(root / "inside", root / "in");
    const TD p = TD::PersistentDataPath;
    struct Case {
        const char* what;
        std::function<void()> run;
    };
    // In most of these paths the text itself stays inside the root, so a check of the text alone
    // would let them through; the links have to be resolved. The slash at the end of "out/" means
    // the folder behind the link, not the link.
    const Case refused[] = {
        {"read through a folder link", [&] { FileUtility::ReadTextFile("out/secret.txt", p); }},
        {"read a file link", [&] { FileUtility::ReadBinaryFile("secret-link.txt", p); }},
        {"write through a folder link", [&] { FileUtility::WriteTextFile("out/secret.txt", "x", p); }},
        {"write a new file through a folder link", [&] { FileUtility::WriteTextFile("out/new.txt", "x", p); }},
        {"write a file link", [&] { FileUtility::WriteTextFile("secret-link.txt", "x", p); }},
        {"delete through a folder link", [&] { FileUtility::DeleteFile("out/secret.txt", p); }},
        {"delete a linked folder's content", [&] { FileUtility::DeleteDirectory("out/", p); }},
        {"move out through a folder link", [&] { FileUtility::MoveFile("inside/own.txt", "out/own.txt", p); }},
        {"move in through a folder link", [&] { FileUtility::MoveFile("out/secret.txt", "inside/s.txt", p); }},
        {"list through a folder link", [&] { FileUtility::GetFiles("out", "*", p); }},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.what);
        EXPECT_THROW(c.run(), ArgumentException);
        // An exception alone does not prove that nothing happened before it, so the files on both
        // sides are compared after each case.
        EXPECT_EQ(ReadRaw(outside / "secret.txt"), "secret");
        EXPECT_FALSE(fs::exists(outside / "new.txt"));
        EXPECT_FALSE(fs::exists(outside / "own.txt"));
        EXPECT_EQ(ReadRaw(root / "inside" / "own.txt"), "own");
    }
    // A link that stays inside the root works as before.
    EXPECT_EQ(FileUtility::ReadTextFile("in/own.txt", p), "own");
    FileUtility::WriteTextFile("in/own.txt", "changed", p);
    // From here on own.txt holds "changed", which the last check of this test expects.
    EXPECT_EQ(ReadRaw(root / "inside" / "own.txt"), "changed");

    // Deleting a link inside the root removes the link, never what it
    // points at: a file link, a folder link and a dangling one.
    fs::create_symlink(root / "gone.txt", root / "dangling-link");
    for (const char* link : {"secret-link.txt", "out", "in", "dangling-link"}) {
        SCOPED_TRACE(link);
        EXPECT_NO_THROW(FileUtility::DeleteFile(link, p));
        std::error_code ec;
        // symlink_status looks at the link itself. A plain exists() follows links and would say
        // false for the dangling one even if it were still there.
        EXPECT_FALSE(fs::exists(fs::symlink_status(root / link, ec)));
    }
    // Deleting "secret-link.txt" and "out" took away the links; what they pointed at is unchanged.
    EXPECT_EQ(ReadRaw(outside / "secret.txt"), "secret");
    EXPECT_EQ(ReadRaw(root / "inside" / "own.txt"), "changed");
}

// A name longer than the file system allows is its own error, not a path
// that leaves the root; nothing of that name exists.
TEST_F(FileUtilityTest, NamesTooLongForTheFileSystemAreTheirOwnError) {
    const TD p = TD::PersistentDataPath;
    // Usual file systems allow 255 bytes for one name, so 300 letters are too many even though the
    // path as a whole is short.
    const std::string name = "Temp/" + std::string(300, 'n');
    // Questions about existence simply answer false; the operations further down throw.
    EXPECT_FALSE(FileUtility::FileExists(name, p));
    EXPECT_FALSE(FileUtility::DirectoryExists(name, p));
    // The long name is a folder in the middle of the path here, not its last part.
    EXPECT_FALSE(FileUtility::FileExists(name + "/below", p));
    struct Case {
        const char* what;
        std::function<void()> run;
    };
    const Case cases[] = {
        {"read", [&] { FileUtility::ReadTextFile(name, p); }},
        {"write", [&] { FileUtility::WriteTextFile(name, "x", p); }},
        {"delete", [&] { FileUtility::DeleteFile(name, p); }},
        {"path", [&] { FileUtility::GetGlobalPathToFile(name, p); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            c.run();
            ADD_FAILURE() << "no error";
        } catch (const PathTooLongException& e) {
            // PathTooLongException is the one type caught, so an ArgumentException about leaving
            // the root would fail the case.
            EXPECT_NE(e.Message().find("name too long"), std::string::npos) << e.Message();
        }
    }
}

TEST_F(FileUtilityTest, RefusedPathsOnlyReportedDoNothing) {
    // Takes back the throwing mode from SetUp. Now an error is logged and the code after it keeps
    // running, so each function must itself stop before it touches the disk.
    Exceptions::Deinitialize();
    Exceptions::Initialize(std::make_shared<FixedTextValue>("false"));
    ASSERT_FALSE(Exceptions::ThrowExceptions());
    const fs::path outside = fs::path(h->App().persistentDataPath).parent_path() / "escape.txt";
    FileUtility::WriteTextFile("../escape.txt", "x", TD::PersistentDataPath);
    EXPECT_FALSE(fs::exists(outside));
    // With a real file at the refused place, the empty results below come from the refusal and not
    // from a missing file.
    WriteRaw(outside, "secret");
    EXPECT_EQ(FileUtility::ReadTextFile("../escape.txt", TD::PersistentDataPath), std::nullopt);
    EXPECT_FALSE(FileUtility::FileExists("../escape.txt", TD::PersistentDataPath));
    // A refused path gives an empty string, which callers have to tell from a usable one.
    EXPECT_EQ(FileUtility::GetGlobalPathToFile("../escape.txt", TD::PersistentDataPath), "");
    FileUtility::DeleteFile("../escape.txt", TD::PersistentDataPath);
    EXPECT_TRUE(fs::exists(outside));
    EXPECT_GE(Logged("leaves the PersistentDataPath directory"), 1u);
}

TEST_F(FileUtilityTest, WritesAndReadsTextAndBytesInEveryWritableTarget) {
    const std::string global = (h.Dir() / "global").string() + "/";
    // Zero bytes, 0xFF and a CR LF pair: bytes that string handling, text decoding or line-end
    // conversion would cut off or change.
    const Bytes bytes{0x00, 0xFF, 0x0D, 0x0A, 0x80, 0x00};
    for (TD target : {TD::Global, TD::DataPath, TD::PersistentDataPath, TD::Cache}) {
        SCOPED_TRACE(TargetDirectoryName(target));
        // Global takes the path as it is and so needs the harness's folder in front; the other
        // targets add their own root.
        const std::string prefix = target == TD::Global ? global : "";
        const std::string text = prefix + "new/nested/text.txt", binary = prefix + "new/bin.dat";
        EXPECT_FALSE(FileUtility::FileExists(text, target));
        // nullopt stands for a missing file. An empty file gives an empty value instead, as the
        // end of the loop shows.
        EXPECT_EQ(FileUtility::ReadTextFile(text, target), std::nullopt);
        EXPECT_EQ(FileUtility::ReadBinaryFile(binary, target), std::nullopt);

        // The literal is split because a hex escape takes in all hex digits that follow: "\x9Fe"
        // would be read as one escape.
        FileUtility::WriteTextFile(text,
                                   "Gr\xC3\xBC\xC3\x9F"
                                   "e\r\nzwei",
                                   target);
        FileUtility::WriteBinaryFile(binary, bytes, target);
        EXPECT_TRUE(FileUtility::FileExists(text, target));
        EXPECT_EQ(FileUtility::ReadTextFile(text, target),
                  "Gr\xC3\xBC\xC3\x9F"
                  "e\r\nzwei");
        EXPECT_EQ(FileUtility::ReadBinaryFile(binary, target), bytes);
        const fs::path full = FileUtility::GetGlobalPathToFile(text, target);
        EXPECT_EQ(ReadRaw(full),
                  "Gr\xC3\xBC\xC3\x9F"
                  "e\r\nzwei");  // no byte-order mark

        // Replacing leaves exactly the new content and no temporary file beside it.
        FileUtility::WriteTextFile(text, "short", target);
        EXPECT_EQ(FileUtility::ReadTextFile(text, target), "short");
        // Writing no bytes leaves an empty file; it does not delete the file or skip the write.
        FileUtility::WriteBinaryFile(binary, Bytes{}, target);
        EXPECT_EQ(FileUtility::ReadBinaryFile(binary, target), Bytes{});
        // text.txt is the sole file written to this folder, so a count of one means that no
        // temporary file was left behind. The binary file lies one level higher.
        EXPECT_EQ(std::distance(fs::directory_iterator(full.parent_path()), fs::directory_iterator()), 1);
    }
}

TEST_F(FileUtilityTest, ReplacingKeepsPermissionsAndWritesThroughLinks) {
    const fs::path dir = h->App().persistentDataPath;
    WriteRaw(dir / "target.txt", "old");
    // Mode 0640, set by hand so that a freshly created file with default rights would be noticed.
    fs::permissions(dir / "target.txt", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    fs::create_symlink(dir / "target.txt", dir / "link.txt");
    // Renaming a new file onto the link's name would turn the link into a plain file and leave
    // target.txt with its old text; both are checked.
    FileUtility::WriteTextFile("link.txt", "new", TD::PersistentDataPath);
    EXPECT_TRUE(fs::is_symlink(dir / "link.txt"));
    EXPECT_EQ(ReadRaw(dir / "target.txt"), "new");
    // The mask keeps the nine read, write and execute bits and drops the special ones.
    EXPECT_EQ(fs::status(dir / "target.txt").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST_F(FileUtilityTest, TextReadingHonoursByteOrderMarks) {
    struct Case {
        const char* name;
        // Rows with zero bytes give their length explicitly; a plain literal would end at the
        // first zero.
        std::string bytes;
        std::string text;
    };
    // The bytes FF FE open both the UTF-16 and the UTF-32 little-endian marks, so the longer FF FE
    // 00 00 has to be recognized first. In "utf16le-pair" the units D83D and DE00 join to U+1F600,
    // which is four bytes in UTF-8. In "ill-formed" the stray FF becomes U+FFFD, the bytes EF BF
    // BD.
    const Case cases[] = {
        {"plain", "h\xC3\xA9", "h\xC3\xA9"},
        {"utf8-bom", "\xEF\xBB\xBFh\xC3\xA9", "h\xC3\xA9"},
        {"utf16le", std::string("\xFF\xFEh\0\xE9\0", 6), "h\xC3\xA9"},
        {"utf16be", std::string("\xFE\xFF\0h\0\xE9", 6), "h\xC3\xA9"},
        {"utf16le-pair", std::string("\xFF\xFE\x3D\xD8\x00\xDE", 6), "\xF0\x9F\x98\x80"},
        {"utf32le", std::string("\xFF\xFE\0\0h\0\0\0", 8), "h"},
        {"ill-formed",
         "a\xFF"
         "b",
         "a\xEF\xBF\xBD"
         "b"},
        {"empty", "", ""},
    };
    for (const auto& c : cases) {
        WriteRaw(fs::path(h->App().persistentDataPath) / c.name, c.bytes);
        // The result is UTF-8 without the mark whatever the encoding of the file, and an empty
        // file gives "" rather than nullopt.
        EXPECT_EQ(FileUtility::ReadTextFile(c.name, TD::PersistentDataPath), c.text) << c.name;
    }
}

TEST_F(FileUtilityTest, ExistsDeleteMoveAndList) {
    const TD p = TD::PersistentDataPath;
    const fs::path root = h->App().persistentDataPath;
    FileUtility::CreateDirectory("AssetBundles/res/deep", p);
    FileUtility::CreateDirectory("AssetBundles/res/deep", p);  // already there
    EXPECT_TRUE(FileUtility::DirectoryExists("AssetBundles/res/deep", p));
    EXPECT_FALSE(FileUtility::FileExists("AssetBundles/res", p));  // a directory is not a file
    // Each file holds its own path as text, so that after a move the content still tells where it
    // came from.
    for (const char* f : {"AssetBundles/res/var", "AssetBundles/res/var.meta", "AssetBundles/res/deep/x.meta",
                          "AssetBundles/top.meta", "Temp/t.meta"})
        FileUtility::WriteTextFile(f, f, p);

    // Results are sorted, include subfolders by default and are relative to the target's root, not
    // to the folder that was listed.
    EXPECT_EQ(FileUtility::GetFiles("AssetBundles", "*.meta", p),
              (std::vector<std::string>{"AssetBundles/res/deep/x.meta", "AssetBundles/res/var.meta",
                                        "AssetBundles/top.meta"}));
    // The last argument turns subfolders off, and the trailing slash of the folder does not appear
    // twice in the result.
    EXPECT_EQ(FileUtility::GetFiles("AssetBundles/", "*", p, false), std::vector<std::string>{"AssetBundles/top.meta"});
    // "?" stands for exactly one character and the pattern covers the whole name: "va?" finds var
    // but not var.meta.
    EXPECT_EQ(FileUtility::GetFiles("AssetBundles/res", "va?", p), std::vector<std::string>{"AssetBundles/res/var"});
    EXPECT_EQ(FileUtility::GetFiles("Missing", "*", p), std::vector<std::string>{});
    // With Global there is no root to be relative to, so full paths come back.
    EXPECT_EQ(FileUtility::GetFiles((root / "Temp").string(), "*", TD::Global),
              std::vector<std::string>{(root / "Temp" / "t.meta").string()});

    const auto accessed = FileUtility::GetLastAccessTimeUtc("Temp/t.meta", p);
    ASSERT_TRUE(accessed.has_value());
    // An hour of tolerance is plenty for a file just written, yet it would reveal a wrong epoch or
    // time zone.
    EXPECT_LT(std::chrono::abs(std::chrono::system_clock::now() - *accessed), std::chrono::hours(1));
    EXPECT_EQ(FileUtility::GetLastAccessTimeUtc("Temp/none", p), std::nullopt);

    // Moving: into a new directory; a missing source does nothing; an occupied destination is refused.
    FileUtility::MoveFile("AssetBundles/res/var", "AssetBundles/res/v2/var.png", p);
    EXPECT_FALSE(FileUtility::FileExists("AssetBundles/res/var", p));
    // The text is the old path, so the file was moved with its content, and the missing folder v2
    // was created on the way.
    EXPECT_EQ(FileUtility::ReadTextFile("AssetBundles/res/v2/var.png", p), "AssetBundles/res/var");
    FileUtility::MoveFile("AssetBundles/none", "AssetBundles/elsewhere", p);
    EXPECT_FALSE(FileUtility::FileExists("AssetBundles/elsewhere", p));
    FileUtility::MoveFile("AssetBundles/top.meta", "Temp/t.meta", p);
    EXPECT_EQ(Logged("Cannot move file to the occupied path."), 1u);
    // The refused move leaves both files in place, neither overwritten nor removed.
    EXPECT_EQ(FileUtility::ReadTextFile("AssetBundles/top.meta", p), "AssetBundles/top.meta");
    EXPECT_EQ(FileUtility::ReadTextFile("Temp/t.meta", p), "Temp/t.meta");

    // Deleting: files, whole trees, and nothing when missing.
    FileUtility::DeleteFile("Temp/t.meta", p);
    FileUtility::DeleteFile("Temp/t.meta", p);
    FileUtility::DeleteFile("Temp", p);  // a directory is not deleted as a file
    EXPECT_FALSE(FileUtility::FileExists("Temp/t.meta", p));
    EXPECT_TRUE(FileUtility::DirectoryExists("Temp", p));
    // The folder still has content, so the first call removes a whole tree; the second finds
    // nothing and stays silent.
    FileUtility::DeleteDirectory("AssetBundles", p);
    FileUtility::DeleteDirectory("AssetBundles", p);
    EXPECT_FALSE(FileUtility::DirectoryExists("AssetBundles", p));
    EXPECT_TRUE(FileUtility::DirectoryExists("Temp", p));
}

TEST_F(FileUtilityTest, ErrorRuleSwallowsOnlyTheListedErrors) {
    using E = std::exception_ptr;
    // Builds an I/O error from a plain error code, the way the rule sees it: wrapped into an
    // HRESULT.
    auto io = [](std::int32_t code) {
        return std::make_exception_ptr(FileSystemException("io", FileUtility::GetHResultFromErrorCode(code)));
    };
    struct Case {
        const char* name;
        E error;
        bool swallowed;
    };
    // The rule swallows a missing file, denied access and the codes 0, 32, 39 and 112, as well as
    // errors that are not I/O errors and an empty pointer. Other I/O errors go on to the caller.
    // In the last row 0x80040070 has the same low half as disk full, 0x70 or 112, but a different
    // upper half, so the code alone is not enough.
    const Case cases[] = {
        {"access denied", std::make_exception_ptr(UnauthorizedAccessException("denied")), true},
        {"file not found", std::make_exception_ptr(FileNotFoundException("missing")), true},
        {"code 0", io(0), true},
        {"sharing violation", io(32), true},
        {"handle disk full", io(39), true},
        {"disk full", io(112), true},
        {"not an I/O error", std::make_exception_ptr(std::runtime_error("other")), true},
        {"argument error", std::make_exception_ptr(ArgumentException("arg")), true},
        {"no error", E(), true},
        {"already exists", io(183), false},
        {"code 33", io(33), false},
        {"directory not found", std::make_exception_ptr(DirectoryNotFoundException("dir")), false},
        {"path too long", std::make_exception_ptr(PathTooLongException("long")), false},
        {"plain I/O error", std::make_exception_ptr(IOException("io")), false},
        {"other facility", std::make_exception_ptr(FileSystemException("io", static_cast<std::int32_t>(0x80040070u))),
         false},
    };
    for (const auto& c : cases) {
        if (c.swallowed) {
            // False is the answer for a swallowed error; one that isn't swallowed never returns
            // but is thrown again.
            EXPECT_FALSE(FileUtility::HandleIoException(c.error)) << c.name;
        } else {
            try {
                FileUtility::HandleIoException(c.error);
                ADD_FAILURE() << c.name << " was swallowed";
            } catch (const IOException&) {
                // Compares the pointers to see that the very same exception object arrives, not a
                // copy or a wrapper that would lose its type.
                EXPECT_EQ(std::current_exception() == c.error, true) << c.name << ": not the same error";
            }
        }
    }

    struct Code {
        std::int32_t code;
        std::uint32_t hResult;
    };
    // The code sits in the low 16 bits below 0x8007: 112 is 0x70 and gives 0x80070070. The way
    // back must return the same code.
    for (const Code& c : {Code{0, 0x80070000u}, Code{32, 0x80070020u}, Code{112, 0x80070070u}, Code{5, 0x80070005u}}) {
        EXPECT_EQ(static_cast<std::uint32_t>(FileUtility::GetHResultFromErrorCode(c.code)), c.hResult);
        EXPECT_EQ(FileUtility::GetErrorCodeFromHresult(static_cast<std::int32_t>(c.hResult)), c.code);
    }
    // A missing file carries code 2 although none is passed in, while a plain IOException has the
    // general value.
    EXPECT_EQ(FileUtility::GetHResult(FileNotFoundException("x")), FileUtility::GetHResultFromErrorCode(2));
    EXPECT_EQ(FileUtility::GetHResult(IOException("x")), FileUtility::IoErrorHResult);
}

TEST_F(FileUtilityTest, FileSystemFailuresFollowTheErrorRule) {
    const TD p = TD::PersistentDataPath;
    const fs::path root = h->App().persistentDataPath;
    // A plain file in a spot where the calls below need a directory.
    WriteRaw(root / "blocker", "a file");
    fs::create_directories(root / "dir" / "inner");

    // A file where a directory is needed: the error reaches the caller.
    EXPECT_THROW(FileUtility::WriteTextFile("blocker/a.txt", "x", p), IOException);
    EXPECT_THROW(FileUtility::CreateDirectory("blocker/sub", p), IOException);
    // With a callback the error comes straight out of the call, as in the synchronous form; the
    // form that returns a task puts it into the task.
    EXPECT_THROW(FileUtility::WriteTextFileAsync("blocker/a.txt", "x", p, [] {}), IOException);
    // The destination would need "blocker" to be a folder, yet it is the file to be moved; the
    // move fails and the file stays.
    EXPECT_THROW(FileUtility::MoveFile("blocker", "blocker/x", p), IOException);
    EXPECT_EQ(ReadRaw(root / "blocker"), "a file");

    // Access denied (writing or moving onto a directory) is swallowed and changes nothing.
    FileUtility::WriteTextFile("dir", "x", p);
    FileUtility::WriteBinaryFile("dir", Bytes{1}, p);
    FileUtility::MoveFile("blocker", "dir", p);
    EXPECT_TRUE(fs::is_directory(root / "dir" / "inner"));
    EXPECT_EQ(ReadRaw(root / "blocker"), "a file");
    // Reading a folder as a file ends like reading a missing one, without an exception.
    EXPECT_EQ(FileUtility::ReadTextFile("dir", p), std::nullopt);
    EXPECT_EQ(FileUtility::ReadBinaryFile("dir", p), std::nullopt);

    // A path without a parent is refused with a log line.
    FileUtility::WriteTextFile("/", "x", TD::Global);
    EXPECT_EQ(Logged("Can't get parent directory of target path /"), 1u);

    // A full disk is swallowed.
    if (fs::exists("/dev/full")) {
        // This Linux device opens normally but answers writes with "no space left", which gives a
        // full disk without filling one.
        FileUtility::WriteTextFile("/dev/full", "x", TD::Global);
        // It must still be a device, not a plain file put in its place by the write.
        EXPECT_TRUE(fs::is_character_file("/dev/full"));
    }
}

TEST_F(FileUtilityTest, StreamingAssetsAreReadFromThePackageAndNeverModified) {
    // CR LF, a zero and 0xFF must come back unchanged from the binary reader, while the text
    // reader below does alter line ends.
    const Bytes binary{'a', '\r', '\n', 0x00, 0xFF};
    testing::BuildApk(Apk(), {{"assets/Core/config.json", "{\r\n  \"a\": 1\r\n}"},
                              {"assets/lines.txt", "one\ntwo"},
                              {"assets/empty.txt", ""},
                              {"assets/bin.dat", std::string(binary.begin(), binary.end())}});
    const TD s = TD::StreamingAssets;
    EXPECT_TRUE(FileUtility::FileExists("Core/config.json", s));
    EXPECT_FALSE(FileUtility::FileExists("missing.json", s));
    EXPECT_FALSE(FileUtility::FileExists("empty.txt", s));  // an empty entry counts as missing
    // Folders in the package are not reported, although a file below "Core" exists.
    EXPECT_FALSE(FileUtility::DirectoryExists("Core", s));
    // Text from a package is put together line by line: CR LF becomes LF, and the last line gets
    // an LF even if it had none. "one\ntwo" is thus read as "one\ntwo\n".
    EXPECT_EQ(FileUtility::ReadTextFile("Core/config.json", s), "{\n  \"a\": 1\n}\n");
    EXPECT_EQ(FileUtility::ReadTextFile("lines.txt", s), "one\ntwo\n");
    EXPECT_EQ(FileUtility::ReadTextFile("missing.json", s), std::nullopt);
    EXPECT_EQ(FileUtility::ReadTextFile("empty.txt", s), std::nullopt);
    EXPECT_EQ(FileUtility::ReadBinaryFile("bin.dat", s), binary);
    EXPECT_EQ(FileUtility::ReadBinaryFile("missing.json", s), std::nullopt);
    EXPECT_EQ(FileUtility::GetFiles("", "*", s), std::vector<std::string>{});
    // The simulated runtime counts open object handles; zero means that the reads released what
    // they took, failed ones included.
    EXPECT_EQ(rt.OpenHandleCount(), 0u);

    FileUtility::WriteTextFile("new.txt", "x", s);
    FileUtility::WriteBinaryFile("new.dat", Bytes{1}, s);
    // One line for each of the two writes; the four changes below log a different text, also once
    // each.
    EXPECT_EQ(Logged("You can't write to Streaming assets in runtime!"), 2u);
    FileUtility::CreateDirectory("dir", s);
    FileUtility::DeleteFile("lines.txt", s);
    FileUtility::DeleteDirectory("Core", s);
    FileUtility::MoveFile("lines.txt", "moved.txt", s);
    EXPECT_EQ(Logged("You can't modify Streaming Assets in runtime!"), 4u);
    EXPECT_EQ(FileUtility::ReadTextFile("lines.txt", s), "one\ntwo\n");
    EXPECT_FALSE(fs::exists(fs::path(h->App().dataPath) / "new.txt"));

    // Package-internal access by address; errors of a read reach the caller.
    const std::string url = testing::StreamingAssetUrl(Apk(), "lines.txt");
    EXPECT_TRUE(FileUtility::AndroidStreamingAssetsFileExists(url));
    EXPECT_EQ(FileUtility::ReadAndroidStreamingAssetTextFile(url), "one\ntwo\n");
    // The direct readers pass the Java error on, while ReadTextFile returned nullopt for a missing
    // asset above.
    EXPECT_THROW(FileUtility::ReadAndroidStreamingAssetTextFile(testing::StreamingAssetUrl(Apk(), "none")),
                 platform::android::JavaException);
    EXPECT_THROW(FileUtility::ReadAndroidStreamingAssetBinaryFile("jar:file:///nowhere.apk!/assets/x"),
                 platform::android::JavaException);
    // The existence check differs from the readers: even a malformed address gives false, not an
    // exception.
    EXPECT_FALSE(FileUtility::AndroidStreamingAssetsFileExists("not a url"));
    EXPECT_EQ(rt.OpenHandleCount(), 0u);
}

TEST_F(FileUtilityTest, SplitPackageFallsBackToTheBasePackage) {
    const fs::path split = Apk("split_config.arm64_v8a.apk");
    // Puts the assets root into the split package, so reads look there first.
    Application::SetStreamingAssetsPath("jar:file://" + split.string() + "!/assets");
    // both.txt is in both packages with different text, to show which one wins.
    testing::BuildApk(split, {{"assets/split_only.txt", "split"}, {"assets/both.txt", "from split"}});
    testing::BuildApk(
        Apk(), {{"assets/Core/config.json", "{}"}, {"assets/both.txt", "from base"}, {"assets/bin.dat", "\x01\x02"}});
    const TD s = TD::StreamingAssets;
    EXPECT_TRUE(FileUtility::FileExists("Core/config.json", s));
    // The split package lacks this file, so the text can only come from base.apk in the same
    // folder.
    EXPECT_EQ(FileUtility::ReadTextFile("Core/config.json", s), "{}\n");
    EXPECT_EQ(FileUtility::ReadBinaryFile("bin.dat", s), (Bytes{1, 2}));
    EXPECT_EQ(FileUtility::ReadTextFile("split_only.txt", s), "split\n");
    // Where both packages have the file, the split package's version is used; the base is just a
    // fallback.
    EXPECT_EQ(FileUtility::ReadTextFile("both.txt", s), "from split\n");
    EXPECT_FALSE(FileUtility::FileExists("nowhere.txt", s));
    EXPECT_EQ(rt.OpenHandleCount(), 0u);
}

TEST(FileUtilityPaths, BasePackagePath) {
    struct Case {
        std::string in, out;
    };
    // A slash, a name and ".apk" become "/base.apk", at each place where they occur. The name may
    // be empty or contain dots, so "/a/b.apk.apk" counts as one. A "-" in the name or no slash
    // before it prevents the match, and such a path comes back unchanged.
    const Case cases[] = {
        {"jar:file:///data/app/com.x-1/split_config.arm64_v8a.apk!/assets/a.json",
         "jar:file:///data/app/com.x-1/base.apk!/assets/a.json"},
        {"jar:file:///data/app/x/base.apk!/assets/a", "jar:file:///data/app/x/base.apk!/assets/a"},
        {"/a/b.apk.apk", "/a/base.apk"},
        {"/a/.apk", "/a/base.apk"},
        {"/a/x-y.apk", "/a/x-y.apk"},  // "-" is not part of a name
        {"/one.apk/two.apk", "/base.apk/base.apk"},
        {"no-slash.apk", "no-slash.apk"},
        {"/a/b.txt", "/a/b.txt"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(FileUtility::GetFilePathInBaseApk(c.in), c.out) << c.in;
}

TEST(FileUtilityPaths, CombinePathAndFileProtocol) {
    struct Combine {
        std::vector<std::string> parts;
        std::string out;
    };
    // A slash is added between parts unless one is there already. In {"a", "", "b"} the empty part
    // leaves "a/", to which "b" is appended without a second slash. An empty last part therefore
    // leaves a trailing slash, whereas empty parts at the front leave nothing.
    const Combine combines[] = {
        {{"a", "b", "c"}, "a/b/c"},
        {{"a/", "b"}, "a/b"},
        {{"a", "", "b"}, "a/b"},
        {{"a", "b", ""}, "a/b/"},
        {{"", "a"}, "a"},
        {{"/root", "x/", "y.txt"}, "/root/x/y.txt"},
        {{}, ""},
        {{"", ""}, ""},
    };
    for (const auto& c : combines) EXPECT_EQ(FileUtility::CombinePath(c.parts), c.out) << c.out;
    EXPECT_EQ(FileUtility::CombinePath({"x", "y"}), "x/y");

    struct Fix {
        std::string in, out;
    };
    const Fix fixes[] = {
        {"/data/file.png", "file:///data/file.png"},
        {"relative/file", "file://relative/file"},
        {"https://host/x.png", "https://host/x.png"},
        {"jar:file:///a.apk!/assets/x", "jar:file:///a.apk!/assets/x"},
        {"", "file://"},
    };
    for (const auto& f : fixes) EXPECT_EQ(FileUtility::FixPathFileProtocol(f.in), f.out) << f.in;
}

// Runs the fixture with the engine reporting a desktop platform, where streaming assets are
// ordinary files.
class DesktopFileUtilityTest : public FileUtilityTest {
protected:
    // Static, because it is called to build the base class's argument, before the object itself
    // exists.
    static platform::engine_headless::EngineOptions Desktop() {
        platform::engine_headless::EngineOptions options;
        options.app.platform = platform::engine::RuntimePlatform::Desktop;
        return options;
    }
    DesktopFileUtilityTest() : FileUtilityTest(Desktop()) {}
};

TEST_F(DesktopFileUtilityTest, StreamingAssetsAreAPlainFolderOffAndroid) {
    const fs::path folder = h->App().streamingAssetsPath;
    WriteRaw(folder / "Core" / "config.json", "{\r\n}");
    WriteRaw(folder / "empty.txt", "");
    const TD s = TD::StreamingAssets;
    EXPECT_EQ(FileUtility::GetGlobalPathToFile("Core/config.json", s), (folder / "Core" / "config.json").string());
    EXPECT_TRUE(FileUtility::FileExists("Core/config.json", s));
    EXPECT_TRUE(FileUtility::DirectoryExists("Core", s));
    // Read from disk, the text keeps its CR LF and gets no line end added, unlike text from a
    // package.
    EXPECT_EQ(FileUtility::ReadTextFile("Core/config.json", s), "{\r\n}");
    // An empty file exists here and reads as ""; in a package it counts as missing.
    EXPECT_EQ(FileUtility::ReadTextFile("empty.txt", s), "");
    EXPECT_EQ(FileUtility::GetFiles("", "*.json", s), std::vector<std::string>{"Core/config.json"});
    FileUtility::WriteTextFile("Core/config.json", "changed", s);
    // Writing is refused on the desktop too, although the folder itself could be written to.
    EXPECT_EQ(Logged("You can't write to Streaming assets in runtime!"), 1u);
    EXPECT_EQ(ReadRaw(folder / "Core" / "config.json"), "{\r\n}");
    // An empty call log shows that none of this went through the Android side.
    EXPECT_TRUE(rt.CallLog().empty());
}

TEST_F(FileUtilityTest, AsynchronousWritesReportOnTheMainThreadInCallOrder) {
    const TD p = TD::PersistentDataPath;
    std::vector<std::string> order;
    bool onMain = true;
    // Makes a callback that notes its name and thread. onMain stays false once a single callback
    // has run elsewhere. The name is copied because the callback runs after this call has
    // returned.
    auto record = [&](std::string name) {
        return [&, name] {
            onMain = onMain && main_thread::IsMainThread();
            order.push_back(name);
        };
    };
    FileUtility::WriteTextFileAsync("async/a.txt", "first", p, record("first"));
    // Goes to the same file as the write before it, so the final content reveals the order in
    // which the two were carried out.
    FileUtility::WriteBinaryFileAsync("async/a.txt", Bytes{'s', 'e', 'c'}, p, record("second"));
    Task<> task = FileUtility::WriteTextFileAsync("async/b.txt", "third", p);
    EXPECT_TRUE(order.empty());                             // never inside the call
    EXPECT_TRUE(FileUtility::DirectoryExists("async", p));  // the parent is made at once
    // Waiting for the third write is enough: completions come in call order, so the first two have
    // reported by then.
    ASSERT_TRUE(FramesUntil([&] { return task.IsCompleted(); }));
    EXPECT_TRUE(onMain);
    EXPECT_EQ(order, (std::vector<std::string>{"first", "second"}));
    EXPECT_EQ(FileUtility::ReadTextFile("async/a.txt", p), "sec");  // the later write wins
    EXPECT_TRUE(task.IsCompletedSuccessfully());
    EXPECT_EQ(FileUtility::ReadTextFile("async/b.txt", p), "third");

    // Refused and swallowed writes still report, at the next dispatch.
    int reported = 0;
    FileUtility::WriteTextFileAsync("x.txt", "x", TD::StreamingAssets, [&] { ++reported; });
    FileUtility::WriteTextFileAsync("/", "x", TD::Global, [&] { ++reported; });
    FileUtility::WriteBinaryFileAsync("async", Bytes{1}, p, [&] { ++reported; });  // a directory: access denied
    // An empty callback is allowed, and the file is written all the same.
    FileUtility::WriteTextFileAsync("async/c.txt", "c", p, {});
    EXPECT_EQ(reported, 0);
    Task<> last = FileUtility::WriteTextFileAsync("async/d.txt", "d", p);
    // The last write serves as a marker: once it has completed, the earlier ones have reported as
    // well.
    ASSERT_TRUE(FramesUntil([&] { return last.IsCompleted(); }));
    // The refused target, the path without a parent and the folder in place of a file. Nothing was
    // written for these, but a caller waiting for its callback still gets it.
    EXPECT_EQ(reported, 3);
    EXPECT_EQ(Logged("You can't write to Streaming assets in runtime!"), 1u);
    EXPECT_EQ(FileUtility::ReadTextFile("async/c.txt", p), "c");
    EXPECT_TRUE(fs::is_directory(FileUtility::GetGlobalPathToFile("async", p)));
    EXPECT_EQ(Logged("Asynchronous write"), 0u);

    // An error the rule passes on fails the task at once.
    FileUtility::WriteTextFile("blocker", "file", p);
    Task<> failed = FileUtility::WriteTextFileAsync("blocker/x.txt", "x", p);
    // No frame has run since the call, so the fault was set inside it. The call itself does not
    // throw; Result() does.
    ASSERT_TRUE(failed.IsFaulted());
    EXPECT_THROW(failed.Result(), IOException);
}

TEST_F(FileUtilityTest, EachAsynchronousWriteCompletesOnItsOwn) {
    const TD p = TD::PersistentDataPath;
    // Writes dispatched in one batch; the ones marked throw from their callback.
    struct Case {
        const char* file;
        // The callback of such a write throws after it has noted its name.
        bool throws;
    };
    const Case cases[] = {{"one.txt", true}, {"two.txt", false}, {"three.txt", true}, {"four.txt", false}};
    std::vector<std::string> called;
    std::vector<Task<>> tasks;
    for (const auto& c : cases) {
        // Each file is written twice, once with a callback and once, under a "task-" name, with a
        // task, so that throwing callbacks and tasks alternate in the queue. The case is captured
        // by value because the callback runs in a later frame.
        FileUtility::WriteTextFileAsync(c.file, c.file, p, [&called, c] {
            called.push_back(c.file);
            if (c.throws) throw InvalidOperationException(std::string("callback of ") + c.file);
        });
        tasks.push_back(FileUtility::WriteTextFileAsync(std::string("task-") + c.file, c.file, p));
    }
    auto allDone = [&] {
        return std::all_of(tasks.begin(), tasks.end(), [](const Task<>& t) { return t.IsCompleted(); });
    };
    ASSERT_TRUE(FramesUntil(allDone));
    // All four names in order: a callback that throws does not keep the following ones from
    // running.
    EXPECT_EQ(called, (std::vector<std::string>{"one.txt", "two.txt", "three.txt", "four.txt"}));
    for (std::size_t i = 0; i < tasks.size(); ++i) {
        // The tasks queued next to the throwing callbacks succeed, and the files were written
        // before the callbacks ran.
        EXPECT_TRUE(tasks[i].IsCompletedSuccessfully()) << cases[i].file;
        EXPECT_EQ(FileUtility::ReadTextFile(cases[i].file, p), cases[i].file);
    }
    // An error from a callback ends up in the log once and does not come out of the frame step.
    EXPECT_EQ(Logged("callback of one.txt"), 1u);
    EXPECT_EQ(Logged("callback of three.txt"), 1u);
}

}  // namespace
}  // namespace velmora::foundation
