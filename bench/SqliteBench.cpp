// Key-value store throughput: one SetValue and one GetValue of an existing key per iteration, against plain
// SQLite doing the same with one reused prepared UPDATE and one reused prepared SELECT on a table of the same
// shape (no index on key) and the same default settings. Both commit to disk on every SetValue, so the
// figures depend on the disk; run with TMPDIR=/dev/shm to compare the statement work alone.
#include "engine/core/Engine.h"
#include "engine/core/Log.h"
#include "runtime/assets/SQLite.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kKeys = 100;
constexpr const char* kTable = "mainapp";

// A scratch directory beside the other temporary files, removed afterwards.
class ScratchDir {
public:
    ScratchDir() : path_(std::filesystem::temp_directory_path() / ("resident-bench-" + std::to_string(::getpid()))) {
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~ScratchDir() { std::filesystem::remove_all(path_); }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

std::vector<std::string> Keys() {
    std::vector<std::string> keys;
    for (int i = 0; i < kKeys; ++i)
        keys.push_back("item_" + std::to_string(i));
    return keys;
}

void StorePairs(benchmark::State& state) {
    ScratchDir scratch;
    engine::Log::SetEcho(false);
    engine::EngineSettings settings;
    settings.virtualTime = true;
    settings.workerThreads = 1;
    settings.app.packagePath = scratch.path();
    settings.app.persistentDataPath = scratch.path() / "data";
    settings.app.temporaryCachePath = scratch.path() / "cache";
    engine::Engine engine(settings);
    auto& db = SQLiteExtension::SQLite::Instance();
    const auto keys = Keys();
    for (auto& key : keys)
        db.SetValue(kTable, key, 0);

    int i = 0;
    for (auto _ : state) {
        const std::string& key = keys[static_cast<std::size_t>(i % kKeys)];
        db.SetValue(kTable, key, ++i);
        benchmark::DoNotOptimize(db.GetValue(kTable, key, 0));
    }
    state.SetItemsProcessed(state.iterations());
}

void RawPreparedPairs(benchmark::State& state) {
    ScratchDir scratch;
    sqlite3* db = nullptr;
    sqlite3_open((scratch.path() / "data.db").c_str(), &db);
    sqlite3_exec(db, "CREATE TABLE mainapp (id INTEGER PRIMARY KEY, key TEXT, value TEXT);", nullptr, nullptr, nullptr);
    const auto keys = Keys();
    for (auto& key : keys)
        sqlite3_exec(db, ("INSERT INTO mainapp (key, value) VALUES ('" + key + "', '0');").c_str(), nullptr, nullptr,
                     nullptr);
    sqlite3_stmt* update = nullptr;
    sqlite3_stmt* select = nullptr;
    sqlite3_prepare_v2(db, "UPDATE mainapp SET value = ? WHERE key = ?", -1, &update, nullptr);
    sqlite3_prepare_v2(db, "SELECT value FROM mainapp WHERE key = ?", -1, &select, nullptr);

    int i = 0;
    for (auto _ : state) {
        const std::string& key = keys[static_cast<std::size_t>(i % kKeys)];
        const std::string value = std::to_string(++i);
        sqlite3_bind_text(update, 1, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(update, 2, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
        sqlite3_step(update);
        sqlite3_reset(update);
        sqlite3_bind_text(select, 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
        if (sqlite3_step(select) == SQLITE_ROW)
            benchmark::DoNotOptimize(std::stoi(reinterpret_cast<const char*>(sqlite3_column_text(select, 0))));
        sqlite3_reset(select);
    }
    state.SetItemsProcessed(state.iterations());
    sqlite3_finalize(update);
    sqlite3_finalize(select);
    sqlite3_close(db);
}

} // namespace

BENCHMARK(StorePairs)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(RawPreparedPairs)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK_MAIN();
