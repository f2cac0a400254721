#pragma once
// The key-value store: text values under text keys, grouped in named tables of one SQLite database, the
// file "data.db" in the persistent data directory. Typed accessors store numbers and booleans in the text
// forms of ValueText.h, so a key written by one accessor reads back through any other that agrees on the form.
//
//   auto& db = SQLiteExtension::SQLite::Instance();
//   db.SetValue("mainapp", "audioToggle", false);
//   bool on = db.GetValue("mainapp", "audioToggle", true);
//
// Table names become part of the SQL text, so they must be identifiers ([A-Za-z_][A-Za-z0-9_]*); they are
// quoted there. Keys and values are always bound parameters. An operation given any other table name, or
// called after CloseDB, writes an error line and touches nothing: reads answer their default (ContainKey
// false), writes do nothing. Open reopens a closed store.
//
// A damaged store never stops the game (StoreRecovery.h): a file that is no sound database is moved aside
// and a fresh one begins, a table with other columns than the store's is renamed aside, and a store that
// can't be opened at all keeps its values in memory for the run; each with an error line.
//
// The store remembers the tables it has made sure of and keeps each one's statements prepared for the life
// of the connection; an operation that finds its table gone (dropped through another connection) makes it
// again and runs once more. Every operation runs its statements to completion on the calling thread, so no
// row or lock outlives it. Main thread only: no lock.
#include "runtime/assets/SqlStatement.h"
#include "runtime/assets/ValueText.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

namespace engine {
class Clock;
class Engine;
} // namespace engine

namespace SQLiteExtension {

class SQLite {
public:
    // The running engine's store, opened when first asked for.
    static SQLite& Instance();

    // Made by the engine through Instance(); each engine has its own.
    explicit SQLite(engine::Engine& engine);
    ~SQLite();
    SQLite(const SQLite&) = delete;
    SQLite& operator=(const SQLite&) = delete;

    // Opens the database file, creating it when absent (and closing a connection already open); mends a
    // damaged one, or falls back to memory, as above.
    void Open();
    void CreateTable(const std::string& tableName);
    // Removes every row; the table stays.
    void DeleteTable(const std::string& tableName);
    bool ContainKey(const std::string& tableName, const std::string& key);

    // Updates every row holding the key, or adds one. A const char* would otherwise pick the bool overload;
    // a null one stores the empty text.
    void SetValue(const std::string& tableName, const std::string& key, const std::string& value);
    void SetValue(const std::string& tableName, const std::string& key, const char* value);
    void SetValue(const std::string& tableName, const std::string& key, int value);
    void SetValue(const std::string& tableName, const std::string& key, std::int64_t value);
    void SetValue(const std::string& tableName, const std::string& key, bool value);
    void SetValue(const std::string& tableName, const std::string& key, float value);
    void SetValue(const std::string& tableName, const std::string& key, double value);

    void Delete(const std::string& tableName, const std::string& key);

    // The text of the first row holding the key, defaultValue when no row does, nothing when the row holds
    // no text (with an error line).
    std::optional<std::string> GetValue(const std::string& tableName, const std::string& key,
                                        const std::string& defaultValue);
    std::optional<std::string> GetValue(const std::string& tableName, const std::string& key, const char* defaultValue);
    // Typed reads: the default goes down in its text form and the answer is parsed back. A number read
    // throws ParseError when the text isn't a number of that type; a boolean is true exactly for "1".
    int GetValue(const std::string& tableName, const std::string& key, int defaultValue);
    std::int64_t GetValue(const std::string& tableName, const std::string& key, std::int64_t defaultValue);
    bool GetValue(const std::string& tableName, const std::string& key, bool defaultValue);
    float GetValue(const std::string& tableName, const std::string& key, float defaultValue);
    double GetValue(const std::string& tableName, const std::string& key, double defaultValue);

    void CloseDB();

private:
    struct Table; // one table's prepared statements

    // The table's statements, the table made sure of on first use; null (with an error line) when the name
    // is refused, the store closed or the table unusable.
    Table* Find(const std::string& tableName);
    // Runs operation on the table's statements; when they found the table gone, makes it again and runs
    // operation once more.
    template <class Operation> void OnTable(const std::string& tableName, Operation operation);
    bool Contains(Table& table, const std::string& key);
    template <class T> T GetTyped(const std::string& tableName, const std::string& key, T defaultValue);

    static SQLite* _instance; // the store of the running engine while it lives
    std::string path_;
    engine::Clock& clock_; // names what a damaged store is moved aside to
    SqlConnection _db;
    std::unique_ptr<SqlTransaction::Statements> transactions_;
    std::unordered_map<std::string, std::unique_ptr<Table>> tables_; // with transactions_, finalised before _db closes
};

} // namespace SQLiteExtension
