/*
 * Keeps typed preferences in memory and stores them in an SQLite table. Construction opens the
 * file and loads its well-formed rows into values_; reads then use that map alone, while changes
 * are also noted in pending_ until Save writes them in one transaction. An unusable file is
 * renamed and a new one begun, unless the failure was transient. With no usable database the store
 * still works in memory, but saving changes fails. The mutex m_ guards the maps and is released
 * before a failed save is logged.
 */
#include <velmora/platform/engine_headless/sqlite_preferences.h>

#include <sqlite3.h>

#include <ctime>
#include <system_error>
#include <utility>

#include <velmora/platform/engine/console.h>

namespace velmora::platform::engine_headless {

namespace {

// These numbers are stored in the type column, so changing one would make existing rows load
// wrongly or be skipped.
enum StoredType : int { kInt = 0, kFloat = 1, kString = 2 };

// value has no declared type, so SQLite keeps integers, reals and text as they were bound. Load
// compares the table with the text in kExpectedShape, so both must change together; the space at
// its end comes from the empty type of value.
constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS preferences("
    "key TEXT PRIMARY KEY NOT NULL, type INTEGER NOT NULL, value)";
// Its columns as PRAGMA table_info describes them.
constexpr const char* kExpectedShape = "key TEXT NOT NULL PRIMARY KEY, type INTEGER NOT NULL, value ";

// Owns one prepared statement.
class Statement {
public:
    // A failed prepare leaves stmt_ null, which sqlite3_finalize accepts; Ok() must be checked
    // before the statement is used.
    Statement(sqlite3* db, const char* sql) { rc_ = sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr); }
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    bool Ok() const { return rc_ == SQLITE_OK; }
    sqlite3_stmt* get() const { return stmt_; }
    // SQLITE_TRANSIENT makes SQLite copy the text, so the view need not outlive the call.
    void BindText(int index, std::string_view text) {
        sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    }
    int Step() { return sqlite3_step(stmt_); }
    // SQLite refuses new bindings on a stepped statement until it is reset. Clearing them keeps a
    // value of the previous row from carrying over.
    void Reset() {
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
    }

private:
    sqlite3_stmt* stmt_ = nullptr;
    int rc_;
};

// A NULL column gives an empty string. The byte count is asked for after the text, so it is the
// length of the text form and keeps embedded zero bytes.
std::string ColumnText(sqlite3_stmt* stmt, int column) {
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
    return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt, column))) : std::string();
}

std::string Timestamp() {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&now, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &tm);
    return text;
}

// Errors that say nothing about the file's contents: never move it aside for these.
bool IsTransient(int rc) {
    // Extended codes hold the primary code in their low byte: SQLITE_BUSY_SNAPSHOT is 517, and 517
    // & 0xff is 5, SQLITE_BUSY.
    const int primary = rc & 0xff;
    return primary == SQLITE_BUSY || primary == SQLITE_LOCKED || primary == SQLITE_NOMEM || primary == SQLITE_INTERRUPT;
}

}  // namespace

// Makes at most two attempts. After a transient failure, such as a lock held elsewhere, the file
// stays where it is, since its contents may be good. After any other failure it is closed, moved
// aside and replaced by a new store. If no attempt succeeds, db_ stays null, which SaveLocked
// takes as having nowhere to save.
SqlitePreferences::SqlitePreferences(std::filesystem::path databaseFile) : file_(std::move(databaseFile)) {
    if (Open() && Load()) return;
    Close();
    if (!lastTransient_) {
        MoveAside(lastError_);
        if (Open() && Load()) return;
        Close();
    }
    engine::debug::LogError("Preferences: cannot use " + file_.string() + " (" + lastError_ +
                            "); preferences are kept in memory only and will not be saved");
}

// Save needs the open handle, so it comes first; changes it cannot write are lost with the object.
SqlitePreferences::~SqlitePreferences() {
    Save();
    Close();
}

// Returns false so that callers can return its result directly. It has to run before Close,
// because the message is read from the open handle; the code's general text is used when there is
// none.
bool SqlitePreferences::Fail(const std::string& what, int rc) {
    lastError_ = what + ": " + (db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc));
    lastTransient_ = IsTransient(rc);
    return false;
}

bool SqlitePreferences::Open() {
    // A failure to create the directory is not reported here; opening the file then fails and
    // gives the reason.
    std::error_code ec;
    if (file_.has_parent_path()) std::filesystem::create_directories(file_.parent_path(), ec);
    // A failed open can still leave a handle in db_, which the constructor releases through Close.
    int rc = sqlite3_open_v2(file_.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc != SQLITE_OK) return Fail("open", rc);
    sqlite3_extended_result_codes(db_, 1);
    // Waits up to two seconds for another connection's lock before giving SQLITE_BUSY.
    sqlite3_busy_timeout(db_, 2000);
    // A commit appends to the write-ahead log and syncs it once, where the
    // rollback journal was created, synced and deleted at every Save. Where
    // the log cannot be used the store keeps the rollback journal.
    sqlite3_exec(db_, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
    // With a write-ahead log, FULL syncs at each commit; NORMAL could lose the latest commits in a
    // power failure.
    rc = sqlite3_exec(db_, "PRAGMA synchronous=FULL", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) return Fail("configure", rc);
    // An existing table is left alone whatever its columns are, which is why Load checks them.
    rc = sqlite3_exec(db_, kSchema, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) return Fail("create table", rc);
    return true;
}

// Checks the file, then the table's columns, then reads the rows into a local map. values_ is
// replaced only after the last row was read without error, so a failed attempt leaves no partial
// contents.
bool SqlitePreferences::Load() {
    {
        // The full check: an index out of step with its table passes the
        // quick one, takes saves and is found only at a later start.
        Statement check(db_, "PRAGMA integrity_check");
        if (!check.Ok()) return Fail("check", sqlite3_errcode(db_));
        int rc = check.Step();
        if (rc != SQLITE_ROW) return Fail("check", rc);
        // An intact database gives the single row "ok"; otherwise the first problem listed becomes
        // the reason.
        std::string verdict = ColumnText(check.get(), 0);
        if (verdict != "ok") {
            lastError_ = "integrity check: " + verdict;
            // The check itself ran without an SQLite error, so the fields are set here and not
            // through Fail; false lets the constructor move the file aside.
            lastTransient_ = false;
            return false;
        }
    }
    {
        // A table made by another version or program takes no saves of ours
        // (an extra NOT NULL column fails every one): a damaged store.
        Statement columns(db_, "PRAGMA table_info(preferences)");
        if (!columns.Ok()) return Fail("check", sqlite3_errcode(db_));
        std::string shape;
        int rc;
        while ((rc = columns.Step()) == SQLITE_ROW) {
            sqlite3_stmt* s = columns.get();
            if (!shape.empty()) shape += ", ";
            // Columns 1, 2, 3 and 5 are the name, type, NOT NULL flag and position in the primary
            // key; the first column should give "key TEXT NOT NULL PRIMARY KEY".
            shape += ColumnText(s, 1) + " " + ColumnText(s, 2) + (sqlite3_column_int(s, 3) ? " NOT NULL" : "") +
                     (sqlite3_column_int(s, 5) ? " PRIMARY KEY" : "");
        }
        if (rc != SQLITE_DONE) return Fail("check", rc);
        if (shape != kExpectedShape) {
            lastError_ = "the preferences table has another shape (" + shape + ")";
            lastTransient_ = false;
            return false;
        }
    }
    Statement select(db_, "SELECT key, type, value FROM preferences");
    if (!select.Ok()) return Fail("read", sqlite3_errcode(db_));
    std::map<std::string, Value, std::less<>> loaded;
    std::size_t skipped = 0;
    int rc;
    while ((rc = select.Step()) == SQLITE_ROW) {
        sqlite3_stmt* s = select.get();
        std::string key = ColumnText(s, 0);
        const int type = sqlite3_column_int(s, 1);
        const int column = sqlite3_column_type(s, 2);
        // The type number and the type SQLite reports for the cell must agree. An integer outside
        // 32 bits, such as 3000000000, is counted as malformed and not cut down.
        if (type == kInt && column == SQLITE_INTEGER) {
            const sqlite3_int64 v = sqlite3_column_int64(s, 2);
            if (v >= INT32_MIN && v <= INT32_MAX) {
                loaded[std::move(key)] = static_cast<std::int32_t>(v);
                continue;
            }
        } else if (type == kFloat && (column == SQLITE_FLOAT || column == SQLITE_INTEGER)) {
            // An integer cell is accepted as well, so a stored 2 loads as 2.0.
            loaded[std::move(key)] = static_cast<float>(sqlite3_column_double(s, 2));
            continue;
        } else if (type == kString && column == SQLITE_TEXT) {
            loaded[std::move(key)] = ColumnText(s, 2);
            continue;
        }
        // A skipped row stays in the table, as nothing is queued in pending_ for it.
        ++skipped;
    }
    if (rc != SQLITE_DONE) return Fail("read", rc);
    if (skipped > 0)
        engine::debug::LogWarning("Preferences: ignored " + std::to_string(skipped) + " malformed entries in " +
                                  file_.string());
    std::lock_guard lock(m_);
    values_ = std::move(loaded);
    return true;
}

// Clearing db_ makes a second call harmless.
void SqlitePreferences::Close() {
    if (db_) sqlite3_close_v2(db_);
    db_ = nullptr;
}

// Expects the database to be closed. The loop looks for a free name so that an earlier damaged
// copy is not overwritten: a second one within the same second ends in "-1".
void SqlitePreferences::MoveAside(const std::string& reason) {
    std::error_code ec;
    if (!std::filesystem::exists(file_, ec)) return;
    std::filesystem::path target = file_.string() + ".corrupt-" + Timestamp();
    for (int n = 1; std::filesystem::exists(target, ec); ++n)
        target = file_.string() + ".corrupt-" + Timestamp() + "-" + std::to_string(n);
    std::filesystem::rename(file_, target, ec);
    // The file is still in place, so the constructor's second attempt meets it again.
    if (ec) {
        engine::debug::LogError("Preferences: the database " + file_.string() + " cannot be read (" + reason +
                                ") and cannot be moved aside: " + ec.message());
        return;
    }
    // A journal left next to the damaged file belongs to it, not to the new store.
    for (const char* suffix : {"-journal", "-wal", "-shm"}) {
        const std::filesystem::path side = file_.string() + suffix;
        if (std::filesystem::exists(side, ec)) std::filesystem::rename(side, target.string() + suffix, ec);
    }
    movedAside_ = target;
    engine::debug::LogError("Preferences: the database " + file_.string() + " cannot be read (" + reason +
                            "); it was moved to " + target.string() + " and an empty store is used");
}

// Setting a key several times before a save leaves one pending write with the last value. It also
// replaces a pending removal of that key.
void SqlitePreferences::Set(std::string_view key, Value value) {
    std::lock_guard lock(m_);
    auto it = values_.find(key);
    if (it == values_.end())
        it = values_.emplace(std::string(key), value).first;
    else
        it->second = value;
    pending_.insert_or_assign(std::string(key), std::optional<Value>(std::move(value)));
}

void SqlitePreferences::SetInt(std::string_view key, std::int32_t value) { Set(key, value); }
void SqlitePreferences::SetFloat(std::string_view key, float value) { Set(key, value); }
void SqlitePreferences::SetString(std::string_view key, std::string_view value) { Set(key, std::string(value)); }

// A value stored under another type gives the default, with no conversion: after SetFloat with
// 3.0, GetInt does not return 3. The other getters do the same.
std::int32_t SqlitePreferences::GetInt(std::string_view key, std::int32_t defaultValue) const {
    std::lock_guard lock(m_);
    auto it = values_.find(key);
    if (it == values_.end()) return defaultValue;
    const auto* v = std::get_if<std::int32_t>(&it->second);
    return v ? *v : defaultValue;
}

float SqlitePreferences::GetFloat(std::string_view key, float defaultValue) const {
    std::lock_guard lock(m_);
    auto it = values_.find(key);
    if (it == values_.end()) return defaultValue;
    const auto* v = std::get_if<float>(&it->second);
    return v ? *v : defaultValue;
}

// Returns a copy, which stays valid after the lock is released and the entry changes.
std::string SqlitePreferences::GetString(std::string_view key, std::string_view defaultValue) const {
    std::lock_guard lock(m_);
    auto it = values_.find(key);
    if (it == values_.end()) return std::string(defaultValue);
    const auto* v = std::get_if<std::string>(&it->second);
    return v ? *v : std::string(defaultValue);
}

bool SqlitePreferences::HasKey(std::string_view key) const {
    std::lock_guard lock(m_);
    return values_.find(key) != values_.end();
}

// An empty optional in pending_ stands for a removal. A key absent from values_ queues nothing.
void SqlitePreferences::DeleteKey(std::string_view key) {
    std::lock_guard lock(m_);
    auto it = values_.find(key);
    if (it == values_.end()) return;
    values_.erase(it);
    pending_.insert_or_assign(std::string(key), std::nullopt);
}

// Earlier pending changes no longer matter once the table is to be emptied. Keys set afterwards
// are queued anew and written after the clearing.
void SqlitePreferences::DeleteAll() {
    std::lock_guard lock(m_);
    values_.clear();
    pending_.clear();
    pendingClear_ = true;
}

bool SqlitePreferences::Save() {
    // The console may call listeners: report only after the lock is released.
    std::string error;
    {
        std::lock_guard lock(m_);
        error = SaveLocked();
    }
    if (error.empty()) return true;
    engine::debug::LogError(error);
    return false;
}

// The caller must hold m_. Returns an empty string on success or when there is nothing to write,
// otherwise the message to log. pending_ and pendingClear_ are reset only after the commit, so a
// failure at any step leaves the full set of changes for another try.
std::string SqlitePreferences::SaveLocked() {
    if (!pendingClear_ && pending_.empty()) return {};
    if (!db_) return "Preferences: not saved, no database is open for " + file_.string();
    auto failed = [&](const char* what) {
        // The message is built before the rollback, which would replace SQLite's error text. If
        // the transaction never began, the rollback has nothing to undo and its error is ignored.
        std::string message = std::string("Preferences: saving to ") + file_.string() + " failed (" + what + ": " +
                              sqlite3_errmsg(db_) + "); the changes are kept for the next save";
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        return message;
    };
    // IMMEDIATE takes the write lock at the start, so another writer is met here and not halfway
    // through the changes.
    if (sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) return failed("begin");
    // Clearing comes before the pending writes: DeleteAll followed by SetInt("a", 1) leaves
    // exactly the row for "a".
    if (pendingClear_ && sqlite3_exec(db_, "DELETE FROM preferences", nullptr, nullptr, nullptr) != SQLITE_OK)
        return failed("clear");
    Statement upsert(db_, "INSERT OR REPLACE INTO preferences(key, type, value) VALUES(?1, ?2, ?3)");
    Statement remove(db_, "DELETE FROM preferences WHERE key = ?1");
    if (!upsert.Ok() || !remove.Ok()) return failed("prepare");
    for (const auto& [key, value] : pending_) {
        Statement& s = value ? upsert : remove;
        s.Reset();
        s.BindText(1, key);
        if (value) {
            if (const auto* i = std::get_if<std::int32_t>(&*value)) {
                sqlite3_bind_int(s.get(), 2, kInt);
                sqlite3_bind_int64(s.get(), 3, *i);
            } else if (const auto* f = std::get_if<float>(&*value)) {
                sqlite3_bind_int(s.get(), 2, kFloat);
                // Every finite float is exact as a double, so the cast back in Load gives the same
                // value.
                sqlite3_bind_double(s.get(), 3, static_cast<double>(*f));
            } else {
                sqlite3_bind_int(s.get(), 2, kString);
                s.BindText(3, std::get<std::string>(*value));
            }
        }
        // Neither statement returns rows, so success is SQLITE_DONE, also when the key to remove
        // is not in the table.
        if (s.Step() != SQLITE_DONE) return failed("write");
    }
    if (sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) return failed("commit");
    pending_.clear();
    pendingClear_ = false;
    return {};
}

}  // namespace velmora::platform::engine_headless
