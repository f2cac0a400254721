/*
 * Gets the key-value store a usable connection and table even when what it finds on disk is
 * unusable. OpenStore checks the file, renames a damaged one aside and tries once more; if there
 * is still no connection, it falls back to memory. PrepareTable then works on that connection in
 * the same way, renaming a table with foreign columns and creating a new one. Both build the aside
 * name from the caller's time, stepping past names already in use.
 */
#include "runtime/assets/StoreRecovery.h"

#include "engine/core/Log.h"

#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <set>
#include <system_error>

namespace SQLiteExtension {
namespace {

// An open connection to a sound file, or why there is none and whether the file itself is at fault.
struct Attempt {
    // Null whenever failure is set; damaged then decides whether OpenStore may rename the file.
    SqlConnection db;
    std::string failure;
    bool damaged = false;
};

// An open that fails for lack of memory can leave no handle, so the text then comes from the code
// alone.
std::string Message(sqlite3* db, int rc) {
    return db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
}

bool IsDamage(int rc) {
    // SQLITE_CORRUPT_VTAB, for example, is 267, and 267 & 0xff gives 11, SQLITE_CORRUPT.
    rc &= 0xff; // the primary code of an extended one
    return rc == SQLITE_NOTADB || rc == SQLITE_CORRUPT;
}

// Opens the file and has SQLite read it through once. Only a file SQLite finds damaged counts as damaged: a
// busy or unreadable one is left alone.
Attempt OpenChecked(const std::string& path) {
    sqlite3* raw = nullptr;
    int rc = sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    // Owned before the result is tested, since SQLite usually hands out a handle even for a failed
    // open and it must be closed.
    SqlConnection db(raw);
    if (rc != SQLITE_OK)
        return {nullptr, Message(raw, rc)};
    sqlite3_stmt* check = nullptr;
    rc = sqlite3_prepare_v2(raw, "PRAGMA quick_check", -1, &check, nullptr);
    if (rc == SQLITE_OK)
        rc = sqlite3_step(check);
    std::string answer; // the check's first line, "ok" for a sound file, or SQLite's error
    if (rc == SQLITE_ROW) {
        auto* line = reinterpret_cast<const char*>(sqlite3_column_text(check, 0));
        // Copied because the column's text is gone once the statement is finalised.
        answer = line ? line : "no answer";
        std::replace(answer.begin(), answer.end(), '\n', ' '); // one log line
    } else {
        answer = Message(raw, rc);
    }
    sqlite3_finalize(check);
    if (rc == SQLITE_ROW && answer == "ok")
        return {std::move(db)};
    // A row other than "ok" names damage. Without a row only the error code decides, so
    // SQLITE_BUSY gives damaged = false.
    return {nullptr, answer, rc == SQLITE_ROW || IsDamage(rc)};
}

// name + ".corrupt-" + the time, a millisecond later while that is taken.
template <class Taken> std::string AsideName(const std::string& name, std::int64_t utcMillis, Taken taken) {
    // If the name ending in 1000 is taken, 1001 is tried next.
    for (std::int64_t t = utcMillis;; ++t)
        if (std::string aside = name + ".corrupt-" + std::to_string(t); !taken(aside))
            return aside;
}

SqlConnection OpenInMemory() {
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(":memory:", &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    SqlConnection db(raw);
    if (rc != SQLITE_OK)
        db.reset();
    return db;
}

// Steps once, which completes a statement that returns no rows, such as CREATE or ALTER.
bool Exec(sqlite3* db, const std::string& sql) {
    SqlStatement statement(db, sql);
    SqlStatement::Run run(statement);
    run.Step();
    return run.ok();
}

bool CreateTable(sqlite3* db, const std::string& quotedTable) {
    return Exec(db, "CREATE TABLE IF NOT EXISTS " + quotedTable + " (id INTEGER PRIMARY KEY, key TEXT, value TEXT);");
}

// Exactly the columns the create statement makes; SQLite's names are case-insensitive.
bool HasStoreColumns(sqlite3* db, const std::string& quotedTable) {
    SqlStatement info(db, "PRAGMA table_info(" + quotedTable + ")");
    SqlStatement::Run run(info);
    std::set<std::string> names;
    while (run.Step()) {
        std::string name = run.Text("name").value_or("");
        std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
        names.insert(std::move(name));
    }
    return names == std::set<std::string>{"id", "key", "value"};
}

bool TableExists(sqlite3* db, const std::string& name) {
    // Indexes and views are counted as well as tables, because they share one namespace. COUNT
    // yields a row even when nothing matches, so a free name gives 0.
    SqlStatement find(db, "SELECT COUNT(*) AS c FROM sqlite_master WHERE name = ? COLLATE NOCASE");
    SqlStatement::Run run(find);
    run.Bind(name).Step();
    return run.Int("c") > 0;
}

} // namespace

StoreConnection OpenStore(const std::string& path, std::int64_t utcMillis) {
    Attempt attempt = OpenChecked(path);
    // A damaged attempt carries no connection, so the file is already closed when it is renamed.
    if (attempt.damaged) {
        const std::string aside =
            AsideName(path, utcMillis, [](const std::string& name) { return std::filesystem::exists(name); });
        std::error_code error;
        std::filesystem::rename(path, aside, error);
        if (error) {
            attempt.failure += "; can't move it aside: " + error.message();
        } else {
            engine::Log::Error(std::string(kLogPrefix) + path + " is not a usable database (" + attempt.failure +
                               "); moved aside to " + aside + ", starting a fresh store");
            // With the old file gone, this open creates an empty one. There is no third attempt: a
            // second failure goes on to the store in memory.
            attempt = OpenChecked(path);
        }
    }
    if (attempt.db)
        return {std::move(attempt.db), true};
    engine::Log::Error(std::string(kLogPrefix) + "can't open " + path + ": " + attempt.failure +
                       "; keeping the values in memory for this run");
    return {OpenInMemory(), false};
}

bool PrepareTable(sqlite3* db, const std::string& tableName, const std::string& quotedTable, std::int64_t utcMillis) {
    if (!CreateTable(db, quotedTable))
        return false;
    // Needed even after a successful create, because IF NOT EXISTS accepts an existing table
    // whatever its columns.
    if (HasStoreColumns(db, quotedTable))
        return true;
    const std::string aside =
        AsideName(tableName, utcMillis, [db](const std::string& name) { return TableExists(db, name); });
    if (!Exec(db, "ALTER TABLE " + quotedTable + " RENAME TO \"" + aside + "\""))
        return false;
    engine::Log::Error(std::string(kLogPrefix) + "table " + tableName +
                       " has other columns than the store's (id, key, value); renamed to \"" + aside +
                       "\", starting a fresh table");
    return CreateTable(db, quotedTable);
}

} // namespace SQLiteExtension
