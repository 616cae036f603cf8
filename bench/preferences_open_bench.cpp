// Opening the preference store (the start-up's first read): the store itself,
// which runs the full integrity check, against its peer of the quick check
// (the same open, check and read on SQLite directly), on stores of 50 keys
// (a game's usual, with a 4 KB impression queue) and 2000 keys.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include <velmora/platform/engine_headless/sqlite_preferences.h>

namespace {

namespace fs = std::filesystem;

fs::path StoreOf(int keys) {
    const fs::path dir = fs::temp_directory_path() / ("velmora-prefs-bench-" + std::to_string(::getpid()));
    const fs::path file = dir / (std::to_string(keys) + ".db");
    if (fs::exists(file)) return file;
    fs::create_directories(dir);
    velmora::platform::engine_headless::SqlitePreferences prefs(file);
    for (int i = 0; i < keys; ++i) prefs.SetString("key" + std::to_string(i), std::string(40, 'v'));
    prefs.SetString("MP_IMP_LIST", std::string(4096, 'r'));
    prefs.Save();
    return file;
}

void BM_Preferences_Open_IntegrityCheck(benchmark::State& state) {
    const fs::path file = StoreOf(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        velmora::platform::engine_headless::SqlitePreferences prefs(file);
        benchmark::DoNotOptimize(prefs.HasKey("key0"));
    }
}

// What the store did before: open, quick check, create-if-missing, read every row.
void BM_Sqlite_Open_QuickCheck(benchmark::State& state) {
    const fs::path file = StoreOf(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        sqlite3* db = nullptr;
        sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
        sqlite3_exec(db, "PRAGMA synchronous=FULL", nullptr, nullptr, nullptr);
        sqlite3_exec(db,
                     "CREATE TABLE IF NOT EXISTS preferences(key TEXT PRIMARY KEY NOT NULL, type INTEGER NOT NULL, "
                     "value)",
                     nullptr, nullptr, nullptr);
        sqlite3_stmt* stmt = nullptr;
        sqlite3_prepare_v2(db, "PRAGMA quick_check", -1, &stmt, nullptr);
        sqlite3_step(stmt);
        sqlite3_finalize(stmt);
        sqlite3_prepare_v2(db, "SELECT key, type, value FROM preferences", -1, &stmt, nullptr);
        int rows = 0;
        while (sqlite3_step(stmt) == SQLITE_ROW) ++rows;
        sqlite3_finalize(stmt);
        sqlite3_close_v2(db);
        benchmark::DoNotOptimize(rows);
    }
}

BENCHMARK(BM_Preferences_Open_IntegrityCheck)->Arg(50)->Arg(2000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Sqlite_Open_QuickCheck)->Arg(50)->Arg(2000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
