#pragma once
// The headless engine's preference store, in a SQLite database.
//
// Write-behind: the whole store is read into memory when it opens; Set and
// Delete change the in-memory copy (visible at once) and remember the change.
// Save() writes every remembered change in one SQLite transaction with
// synchronous=FULL, so a process killed after Save() returns keeps them
// (write-ahead-log mode: "<file>-wal" and "<file>-shm" sit beside the file
// while it is open, and a log left by a killed process is applied at the
// next open).
// Destroying the store saves too. Types are distinct: reading a key with the
// getter of another type yields the default.
//
// A database that cannot be read (corrupt, not a database, checked in full at
// open; a preferences table of another shape) is reported on the
// console, renamed to "<file>.corrupt-<timestamp>" and replaced by an empty
// store. Thread-safe; the engine uses it from the main thread.
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <velmora/platform/engine/preferences.h>

struct sqlite3;

namespace velmora::platform::engine_headless {

class SqlitePreferences final : public engine::Preferences {
public:
    explicit SqlitePreferences(std::filesystem::path databaseFile);
    ~SqlitePreferences() override;
    SqlitePreferences(const SqlitePreferences&) = delete;
    SqlitePreferences& operator=(const SqlitePreferences&) = delete;

    void SetInt(std::string_view key, std::int32_t value) override;
    std::int32_t GetInt(std::string_view key, std::int32_t defaultValue = 0) const override;
    void SetFloat(std::string_view key, float value) override;
    float GetFloat(std::string_view key, float defaultValue = 0.f) const override;
    void SetString(std::string_view key, std::string_view value) override;
    std::string GetString(std::string_view key, std::string_view defaultValue = "") const override;

    bool HasKey(std::string_view key) const override;
    void DeleteKey(std::string_view key) override;
    void DeleteAll() override;

    // Writes all changes to disk. False (with a console error) when the
    // write failed; the changes are then kept for the next Save().
    bool Save() override;

    const std::filesystem::path& DatabaseFile() const { return file_; }
    // Where a damaged database was moved on open, if that happened.
    const std::optional<std::filesystem::path>& MovedAsideFile() const { return movedAside_; }

private:
    using Value = std::variant<std::int32_t, float, std::string>;

    bool Open();
    bool Load();
    void Close();
    void MoveAside(const std::string& reason);
    void Set(std::string_view key, Value value);
    bool Fail(const std::string& what, int rc);
    // Writes the pending changes; the error text, or empty on success.
    std::string SaveLocked();

    std::filesystem::path file_;
    std::optional<std::filesystem::path> movedAside_;
    sqlite3* db_ = nullptr;
    std::string lastError_;
    bool lastTransient_ = false;

    mutable std::mutex m_;
    std::map<std::string, Value, std::less<>> values_;
    // Changes since the last Save: a value, or nothing for a deleted key.
    std::map<std::string, std::optional<Value>, std::less<>> pending_;
    bool pendingClear_ = false;
};

}  // namespace velmora::platform::engine_headless
