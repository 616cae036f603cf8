/*
 * Exercises the POSIX file helpers on real files in a temporary directory: replacing a file as a
 * whole, mapping errno values to error kinds, and clearing leftover temporaries. ReplaceFile
 * returns 0 or an errno value, which ClassifyErrno then turns into a FileErrorKind. Each test
 * makes its own TempDir, so none depends on files left by another.
 */
#include <velmora/support/posix_file.h>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "temp_dir.h"

namespace velmora::posix {
namespace {

namespace fs = std::filesystem;
using velmora::testing::TempDir;

std::vector<std::string> Names(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    // Directory iteration has no fixed order, so the names are sorted to make comparisons stable.
    std::sort(names.begin(), names.end());
    return names;
}

TEST(PosixFileTest, ReplaceFileWritesWholeFilesAndLeavesNoTemporary) {
    TempDir dir("velmora-posix");
    std::string twoByteName;
    for (int i = 0; i < 127; ++i) twoByteName += "\xC3\xA9";  // 254 bytes
    // A name of 255 bytes leaves no room for a longer temporary name beside it, so
    // TemporaryPathFor must keep its result within the limit. The two-byte letters reach nearly
    // the same length with multi-byte text.
    for (const std::string& name : {std::string("a.txt"), std::string(255, 'n'), twoByteName}) {
        SCOPED_TRACE(name.size());
        EXPECT_LE(TemporaryPathFor(dir / name).filename().string().size(), 255u);
        EXPECT_EQ(ReplaceFile(dir / name, "first"), 0);
        // The second call covers replacing an existing file; the first had to create it.
        EXPECT_EQ(ReplaceFile(dir / name, "second"), 0);
        EXPECT_EQ(dir.Read(name), "second");
        EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{name});
        fs::remove(dir / name);
    }
}

TEST(PosixFileTest, ReplaceFileKeepsModeAndLinksAndReportsErrno) {
    TempDir dir("velmora-posix");
    dir.Write("real.txt", "old");
    ::chmod((dir / "real.txt").c_str(), 0600);
    fs::create_symlink(dir / "real.txt", dir / "link.txt");
    // Writing through the link must change the file it points to. Replacing the link itself would
    // leave real.txt with the old text.
    EXPECT_EQ(ReplaceFile(dir / "link.txt", "new"), 0);
    EXPECT_TRUE(fs::is_symlink(dir / "link.txt"));
    EXPECT_EQ(dir.Read("real.txt"), "new");
    EXPECT_EQ(fs::status(dir / "real.txt").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);

    struct Case {
        fs::path path;
        int err;
        FileErrorKind kind;
    };
    dir.Write("plain", "x");
    fs::create_directory(dir / "folder");
    // The three failures are a target that is a directory, a missing parent folder, and a parent
    // that is a plain file.
    const Case cases[] = {{dir / "folder", EISDIR, FileErrorKind::AccessDenied},
                          {dir / "missing" / "a.txt", ENOENT, FileErrorKind::NotFound},
                          {dir / "plain" / "a.txt", ENOTDIR, FileErrorKind::PathNotFound}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const int err = ReplaceFile(c.path, "x");
        EXPECT_EQ(err, c.err);
        EXPECT_EQ(ClassifyErrno(err), c.kind);
        std::string out;
        EXPECT_NE(ReadAll(c.path, out), 0);
    }
}

TEST(PosixFileTest, StaleTemporariesOfOtherProcessesAreRemoved) {
    TempDir dir("velmora-posix");
    // Any process id other than our own will do, since the names only have to look like another
    // process's temporaries.
    const std::string other = std::to_string(::getpid() + 1);
    const std::string own = std::to_string(::getpid());
    struct Case {
        std::string name;
        bool removed;       // by RemoveStaleTemporaries(data.json)
        bool removedInDir;  // by RemoveStaleTemporariesIn(the folder)
    };
    const Case cases[] = {
        {".data.json." + other + "-3.tmp", true, true},
        {".data.json." + own + "-3.tmp", false, false},  // a write of this process may be running
        {".data.json.backup.tmp", false, false},
        {".other.json." + other + "-3.tmp", false, true},
        {"._9001." + other + "-12.tmp", false, true},
        {"." + other + "-3.tmp", false, false},
        {"data.json", false, false},
        {"kept." + other + "-3.tmp", false, false},
    };
    for (const bool wholeFolder : {false, true}) {
        SCOPED_TRACE(wholeFolder ? "folder" : "one target");
        // Both passes delete some of the files, so the full set is written again before each.
        for (const auto& c : cases) dir.Write(c.name, "x");
        if (wholeFolder)
            RemoveStaleTemporariesIn(dir.Path());
        else
            RemoveStaleTemporaries(dir / "data.json");
        for (const auto& c : cases)
            EXPECT_EQ(fs::exists(dir / c.name), !(wholeFolder ? c.removedInDir : c.removed)) << c.name;
    }
}

}  // namespace
}  // namespace velmora::posix
