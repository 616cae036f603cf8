/*
 * Checks the SQLite preference store through its typed getters and setters, mainly by writing with
 * one store object and reading with another on the same file. Setters change values in memory, and
 * Save or the destructor writes them out. Other tests damage the file, put it in an unusable place
 * or kill the process, then check what the store reports on stderr and what the next start finds.
 * Stderr capture must begin before the store is constructed, since loading problems are logged
 * there.
 */
#include <velmora/platform/engine_headless/sqlite_preferences.h>

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <string>

#include "temp_dir.h"

namespace velmora::platform::engine {
namespace {

using velmora::testing::TempDir;
using Preferences = engine_headless::SqlitePreferences;

class PreferencesTest : public ::testing::Test {
protected:
    // Must stay declared before file, whose initializer uses it: members are initialized in order
    // of declaration.
    TempDir dir{"velmora-prefs"};
    std::filesystem::path file = dir / "persistent" / "preferences.db";
};

TEST_F(PreferencesTest, RoundTripsEachTypeAndKeepsTypesApart) {
    Preferences prefs(file);
    prefs.SetInt("count", -42);
    prefs.SetFloat("ratio", 0.1f);
    // The literal is split before the last e because a hex escape takes in every hex digit that
    // follows, and e is one.
    prefs.SetString("name",
                    "Gr\xc3\xbc\xc3\x9f"
                    "e");
    // A key full of SQL syntax must be stored and read back as plain text, not become part of a
    // statement.
    prefs.SetString("Robert'); DROP TABLE preferences;--", "x");

    EXPECT_EQ(prefs.GetInt("count"), -42);
    EXPECT_EQ(prefs.GetFloat("ratio"), 0.1f);
    EXPECT_EQ(prefs.GetString("name"),
              "Gr\xc3\xbc\xc3\x9f"
              "e");
    // A key of another type, or a missing key, yields the default.
    EXPECT_EQ(prefs.GetInt("name", 7), 7);
    EXPECT_EQ(prefs.GetFloat("count", 1.5f), 1.5f);
    EXPECT_EQ(prefs.GetString("count", "d"), "d");
    EXPECT_EQ(prefs.GetInt("missing"), 0);
    EXPECT_EQ(prefs.GetString("missing"), "");
    // Setting another type replaces the value.
    prefs.SetString("count", "now text");
    EXPECT_EQ(prefs.GetInt("count", 3), 3);
    ASSERT_TRUE(prefs.Save());

    // The first store is still open here, so these values come from what Save wrote and not from
    // its destructor.
    Preferences reopened(file);
    EXPECT_EQ(reopened.GetString("count"), "now text");
    EXPECT_EQ(reopened.GetFloat("ratio"), 0.1f);
    EXPECT_EQ(reopened.GetString("name"),
              "Gr\xc3\xbc\xc3\x9f"
              "e");
    EXPECT_EQ(reopened.GetString("Robert'); DROP TABLE preferences;--"), "x");
    EXPECT_FALSE(reopened.MovedAsideFile().has_value());
}

TEST_F(PreferencesTest, DeleteKeyAndDeleteAllPersist) {
    {
        Preferences prefs(file);
        prefs.SetInt("a", 1);
        prefs.SetInt("b", 2);
        prefs.SetInt("c", 3);
        // Puts b into the file first, so the later DeleteKey has a stored row to remove and not
        // just a value in memory.
        ASSERT_TRUE(prefs.Save());
        prefs.DeleteKey("b");
        EXPECT_FALSE(prefs.HasKey("b"));
        EXPECT_TRUE(prefs.HasKey("a"));
        ASSERT_TRUE(prefs.Save());
    }
    {
        Preferences prefs(file);
        EXPECT_TRUE(prefs.HasKey("a"));
        EXPECT_FALSE(prefs.HasKey("b"));
        prefs.DeleteAll();
        prefs.SetInt("d", 4);  // set after DeleteAll survives it
        EXPECT_FALSE(prefs.HasKey("a"));
        ASSERT_TRUE(prefs.Save());
    }
    Preferences prefs(file);
    EXPECT_FALSE(prefs.HasKey("a"));
    EXPECT_FALSE(prefs.HasKey("c"));
    EXPECT_EQ(prefs.GetInt("d"), 4);
}

TEST_F(PreferencesTest, ExtremeValuesSurviveReopen) {
    {
        Preferences prefs(file);
        prefs.SetInt("min", INT32_MIN);
        prefs.SetInt("max", INT32_MAX);
        // Below the smallest normal float, about 1.18e-38, so a conversion that rounds such values
        // to zero would fail the test.
        prefs.SetFloat("tiny", 1e-38f);
        prefs.SetString("empty", "");
        // The explicit lengths, 7 and 3, keep the embedded NUL; without them both strings would
        // end before it.
        prefs.SetString(std::string("nul\0key", 7), std::string("a\0b", 3));
    }  // destroying the store saves it
    Preferences prefs(file);
    EXPECT_EQ(prefs.GetInt("min"), INT32_MIN);
    EXPECT_EQ(prefs.GetInt("max"), INT32_MAX);
    EXPECT_EQ(prefs.GetFloat("tiny"), 1e-38f);
    EXPECT_TRUE(prefs.HasKey("empty"));
    // A stored empty string counts as present, so the default "d" must not be returned.
    EXPECT_EQ(prefs.GetString("empty", "d"), "");
    EXPECT_EQ(prefs.GetString(std::string("nul\0key", 7)), std::string("a\0b", 3));
}

TEST_F(PreferencesTest, CorruptFileIsMovedAsideAndReplacedByEmptyStore) {
    const std::string garbage = "this is not a database, just some bytes that happen to be here.......";
    std::filesystem::path written = dir.Write("persistent/preferences.db", garbage);

    ::testing::internal::CaptureStderr();
    std::optional<std::filesystem::path> aside;
    {
        Preferences prefs(file);
        // Copied out because the path is needed after this store is gone.
        aside = prefs.MovedAsideFile();
        EXPECT_FALSE(prefs.HasKey("anything"));
        prefs.SetInt("fresh", 1);
        EXPECT_TRUE(prefs.Save());
    }
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("[Error]"), std::string::npos) << log;
    EXPECT_NE(log.find("preferences.db.corrupt-"), std::string::npos) << log;

    ASSERT_TRUE(aside.has_value());
    EXPECT_EQ(aside->parent_path(), written.parent_path());
    EXPECT_EQ(aside->filename().string().rfind("preferences.db.corrupt-", 0), 0u);
    EXPECT_EQ(dir.Read(aside->lexically_relative(dir.Path())), garbage);  // nothing destroyed
    // A further open finds the value saved after the move, so the replacement store is a working
    // file at the original path.
    EXPECT_EQ(Preferences(file).GetInt("fresh"), 1);
}

// Runs `sql` on `file` with a connection of its own.
void Exec(const std::filesystem::path& file, const std::string& sql) {
    sqlite3* db = nullptr;
    // An ASSERT returns only from this helper, not from the calling test, and it needs a function
    // that returns void.
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    char* error = nullptr;
    const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
    EXPECT_EQ(rc, SQLITE_OK) << (error ? error : "");
    // SQLite allocates the message, so it must be freed this way. The pointer stays null on
    // success, and sqlite3_free accepts null.
    sqlite3_free(error);
    sqlite3_close(db);
}

// Returns the first line of SQLite's quick check, "ok" if it finds nothing wrong, or an empty
// string if there is no row. The text is copied before finalize, which ends the life of the column
// pointer.
std::string QuickCheck(const std::filesystem::path& file) {
    sqlite3* db = nullptr;
    sqlite3_open(file.c_str(), &db);
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, "PRAGMA quick_check", -1, &stmt, nullptr);
    std::string verdict = sqlite3_step(stmt) == SQLITE_ROW ? reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0))
                                                           : "";
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return verdict;
}

TEST_F(PreferencesTest, DamagedStoresAreMovedAsideAndSavesGoToAFreshOne) {
    struct Case {
        const char* name;
        std::string damage;  // run on a store holding "old"
        const char* logged;  // in the error line
    };
    // The first damage adds a required column, so an insert of only key, type and value would
    // fail. The second saves both root pages in a temp table before swapping them, because the
    // update would otherwise read a page number it has already overwritten.
    const Case cases[] = {
        {"a table of another shape (an extra NOT NULL column)",
         "DROP TABLE preferences;"
         "CREATE TABLE preferences(key TEXT PRIMARY KEY NOT NULL, type INTEGER NOT NULL, value, "
         "owner TEXT NOT NULL);"
         "INSERT INTO preferences VALUES('old', 0, 1, 'someone');",
         "another shape"},
        // Each table's key index is swapped with the other's: both indexes are
        // sound trees, so the quick check passes them.
        {"an index out of step with its table",
         "CREATE TABLE twin(key TEXT PRIMARY KEY NOT NULL, type INTEGER NOT NULL, value);"
         "INSERT INTO twin VALUES('x', 0, 1), ('y', 0, 2), ('z', 0, 3);"
         "CREATE TEMP TABLE roots AS SELECT name, rootpage FROM sqlite_master WHERE name IN "
         "('sqlite_autoindex_preferences_1', 'sqlite_autoindex_twin_1');"
         "PRAGMA writable_schema=ON;"
         "UPDATE sqlite_master SET rootpage = (SELECT rootpage FROM temp.roots WHERE roots.name <> "
         "sqlite_master.name) WHERE name IN (SELECT name FROM temp.roots);"
         "PRAGMA writable_schema=OFF;",
         "integrity check"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes what the previous row left behind, moved files included. The store has to create
        // the folder again.
        std::filesystem::remove_all(file.parent_path());
        {
            Preferences prefs(file);
            prefs.SetInt("old", 1);
        }
        Exec(file, c.damage);
        if (std::string(c.logged) == "integrity check") {
            // Proves that this damage gets past the quick check, so the store can only notice it
            // with a fuller one.
            ASSERT_EQ(QuickCheck(file), "ok");
        }

        ::testing::internal::CaptureStderr();
        std::optional<std::filesystem::path> aside;
        bool saved = false;
        {
            Preferences prefs(file);
            aside = prefs.MovedAsideFile();
            prefs.SetString("consent", "granted");
            saved = prefs.Save();
        }
        const std::string log = ::testing::internal::GetCapturedStderr();
        EXPECT_TRUE(saved);
        EXPECT_TRUE(aside.has_value());
        // EXPECT_TRUE does not stop the test, so the optional is tested again before it is
        // dereferenced.
        if (aside) EXPECT_TRUE(std::filesystem::exists(*aside));
        EXPECT_NE(log.find(c.logged), std::string::npos) << log;
        EXPECT_NE(log.find("moved to"), std::string::npos) << log;

        // What was reported saved is there at the next start.
        Preferences next(file);
        EXPECT_EQ(next.GetString("consent"), "granted");
        EXPECT_FALSE(next.MovedAsideFile().has_value());
    }
}

TEST_F(PreferencesTest, UnusableLocationKeepsValuesInMemoryAndSaveReportsFailure) {
    // A plain file stands where the store needs a folder, so the database cannot be created below
    // it.
    dir.Write("blocker", "a file where a folder should be");
    ::testing::internal::CaptureStderr();
    {
        Preferences prefs(dir / "blocker" / "preferences.db");
        prefs.SetInt("kept", 3);
        EXPECT_EQ(prefs.GetInt("kept"), 3);
        EXPECT_FALSE(prefs.Save());
    }
    // Taken after the store is destroyed, so messages from its destructor are included.
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("in memory only"), std::string::npos) << log;
    EXPECT_NE(log.find("not saved"), std::string::npos) << log;
    EXPECT_EQ(dir.Read("blocker"), "a file where a folder should be");
}

TEST_F(PreferencesTest, UnexpectedRowsAreSkippedNotFatal) {
    {
        Preferences prefs(file);
        prefs.SetInt("good", 5);
    }
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    // Three rows that cannot be loaded: an unknown type, text under the integer type 0, and
    // 9999999999, which is above the 32-bit limit of 2147483647.
    ASSERT_EQ(sqlite3_exec(db,
                           "INSERT INTO preferences VALUES('bad-type', 9, 1);"
                           "INSERT INTO preferences VALUES('int-as-text', 0, 'x');"
                           "INSERT INTO preferences VALUES('too-big', 0, 9999999999);",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);

    ::testing::internal::CaptureStderr();
    Preferences prefs(file);
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(prefs.GetInt("good"), 5);
    EXPECT_FALSE(prefs.HasKey("bad-type"));
    EXPECT_FALSE(prefs.HasKey("int-as-text"));
    EXPECT_FALSE(prefs.HasKey("too-big"));
    EXPECT_FALSE(prefs.MovedAsideFile().has_value());
    // The log was taken right after construction, so the rows are read and counted there, not on
    // the first Get.
    EXPECT_NE(log.find("ignored 3"), std::string::npos) << log;
}

TEST_F(PreferencesTest, SavedValuesSurviveSigkill) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    // The child must leave only by _exit or the signal: returning would run the rest of the test
    // program and the fixture's cleanup a second time. Exit codes 3 and 4 tell a failed Save from
    // a signal that did not end the process.
    if (child == 0) {
        Preferences prefs(file);
        for (int i = 0; i < 100; ++i) prefs.SetInt("int_" + std::to_string(i), i * 7);
        prefs.SetFloat("float", 3.25f);
        prefs.SetString("text", "saved");
        if (!prefs.Save()) _exit(3);
        prefs.SetString("text", "not saved");
        prefs.SetInt("unsaved", 1);
        // SIGKILL cannot be caught, so no destructor gets to save the two changes made after Save.
        std::raise(SIGKILL);
        _exit(4);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "child exit status " << WEXITSTATUS(status);
    ASSERT_EQ(WTERMSIG(status), SIGKILL);

    Preferences prefs(file);
    // The default of -1 tells a missing key from int_0, whose stored value is 0.
    for (int i = 0; i < 100; ++i) EXPECT_EQ(prefs.GetInt("int_" + std::to_string(i), -1), i * 7) << i;
    EXPECT_EQ(prefs.GetFloat("float"), 3.25f);
    EXPECT_EQ(prefs.GetString("text"), "saved");
    EXPECT_FALSE(prefs.HasKey("unsaved"));
    EXPECT_FALSE(prefs.MovedAsideFile().has_value());
}

}  // namespace
}  // namespace velmora::platform::engine
