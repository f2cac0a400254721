#pragma once
// How the key-value store meets a damaged device, so that a launch always goes on to the game, each time
// with one error line:
// - a database file that is no sound database (SQLite says so, or `PRAGMA quick_check` finds damage) is
//   moved aside to "<file>.corrupt-<UTC milliseconds>" and a fresh store begins in its place (SQLite has
//   dealt with a journal beside it by then: played back, or deleted when it is not one);
// - a store that can't be opened at all (a folder in its place, a data folder that can't be written) gives
//   way to a store in memory for the run;
// - a table under a store table's name whose columns are not the store's (written by other code) is
//   renamed aside to "<table>.corrupt-<UTC milliseconds>" and a fresh table takes its place; the rest of the
//   file stays as it was.
#include "runtime/assets/SqlStatement.h"

#include <cstdint>
#include <string>

namespace SQLiteExtension {

struct StoreConnection {
    SqlConnection db; // null only when not even a store in memory could be had
    bool onDisk = false;
};

// Opens (creating it when absent) and checks the database file at path, mending as above.
StoreConnection OpenStore(const std::string& path, std::int64_t utcMillis);

// Creates the table when absent and makes sure it has the store's columns (quotedTable is tableName
// quoted for the SQL text); false when it can't be made usable, after the error line.
bool PrepareTable(sqlite3* db, const std::string& tableName, const std::string& quotedTable, std::int64_t utcMillis);

} // namespace SQLiteExtension
