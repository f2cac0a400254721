/*
 * Keeps key and value text pairs in tables of one SQLite database in the persistent data
 * directory. Typed setters turn their value into text and end in the string SetValue; typed
 * getters pass through GetTyped to the string GetValue and parse what comes back. Operations on
 * rows go through OnTable, which gets the table's statements from Find and runs the work a second
 * time if the table turns out to be gone. Find prepares a table on first use and keeps its
 * statements in tables_. With the database closed, or a table name refused, writes do nothing and
 * reads give the default.
 */
#include "runtime/assets/SQLite.h"

#include "engine/core/Engine.h"
#include "engine/core/Log.h"
#include "runtime/assets/StoreRecovery.h"

#include <algorithm>
#include <cctype>

namespace SQLiteExtension {
namespace {

// Begins with a slash because it is appended directly to the directory: "/x" gives "/x/data.db".
constexpr const char* kDbFile = "/data.db";
constexpr const char* kOpenLine = "SQLite>>> open db";

// Table names go into the SQL text, since SQLite binds only values, so letters, digits and
// underscores alone are let through, with no digit first: "user_1" passes, "1user" and "" do not.
// The casts to unsigned char are needed because isalpha and isalnum are undefined for negative
// char values.
bool IsIdentifier(const std::string& name) {
    auto head = [](unsigned char c) { return std::isalpha(c) || c == '_'; };
    auto tail = [](unsigned char c) { return std::isalnum(c) || c == '_'; };
    return !name.empty() && head(static_cast<unsigned char>(name.front())) &&
           std::all_of(name.begin() + 1, name.end(), [&](char c) { return tail(static_cast<unsigned char>(c)); });
}

} // namespace

// Does not own the object: the constructor sets it, and the destructor clears it only if it still
// points to that object.
SQLite* SQLite::_instance = nullptr;

// The statements of the store's operations on one table, with the table name quoted into their text.
struct SQLite::Table {
    Table(sqlite3* db, const std::string& quoted)
        : count(db, "SELECT COUNT(id) as c FROM " + quoted + " WHERE key = ?"),
          update(db, "Update " + quoted + " SET value = ? where key = ?"),
          insert(db, "INSERT INTO " + quoted + " (key, value) VALUES (?,?);"),
          select(db, "SELECT value FROM " + quoted + " WHERE key = ?"),
          erase(db, "DELETE FROM " + quoted + " WHERE key=?"), clear(db, "DELETE FROM " + quoted) {}
    // Whether a statement found the table gone since the last call.
    bool TakeGone() {
        bool gone = false;
        // The |= does not short-circuit, so every statement is asked even after one has answered
        // true, and no old mark is left for the next call.
        for (SqlStatement* statement : {&count, &update, &insert, &select, &erase, &clear})
            gone |= statement->TakeTableGone();
        return gone;
    }
    SqlStatement count, update, insert, select, erase, clear;
};

SQLite& SQLite::Instance() {
    return _instance ? *_instance : engine::Engine::Current().Extension<SQLite>();
}

SQLite::SQLite(engine::Engine& engine) : path_(engine.App().persistentDataPath() + kDbFile), clock_(engine.GetClock()) {
    Open();
    _instance = this;
}

SQLite::~SQLite() {
    if (_instance == this)
        _instance = nullptr;
}

void SQLite::Open() {
    // Reopening first drops the statements tied to the previous connection.
    CloseDB();
    StoreConnection store = OpenStore(path_, clock_.UtcMillis());
    _db = std::move(store.db);
    if (_db)
        transactions_ = std::make_unique<SqlTransaction::Statements>(_db.get());
    if (store.onDisk)
        engine::Log::Info(kOpenLine + path_);
}

SQLite::Table* SQLite::Find(const std::string& tableName) {
    if (!_db) {
        engine::Log::Error(std::string(kLogPrefix) + "the database is closed");
        return nullptr;
    }
    // A known table skips the name check and the preparation below, which were done when it was
    // added.
    if (auto known = tables_.find(tableName); known != tables_.end())
        return known->second.get();
    if (!IsIdentifier(tableName)) {
        engine::Log::Error(std::string(kLogPrefix) + "refused table name (not an identifier): " + tableName);
        return nullptr;
    }
    const std::string quoted = "\"" + tableName + "\"";
    if (!PrepareTable(_db.get(), tableName, quoted, clock_.UtcMillis()))
        return nullptr;
    // The map holds owning pointers, so a Table stays at its address while others are added. Only
    // erasing its entry or CloseDB ends it.
    return tables_.emplace(tableName, std::make_unique<Table>(_db.get(), quoted)).first->second.get();
}

// Runs the operation at most twice: a table found gone is forgotten, made again by Find and tried
// once more. An operation must therefore be repeatable from its start. Its transaction and running
// statements end when it returns, before the erase destroys the statements they use.
template <class Operation> void SQLite::OnTable(const std::string& tableName, Operation operation) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        Table* table = Find(tableName);
        if (!table)
            return;
        operation(*table);
        if (!table->TakeGone())
            return;
        tables_.erase(tableName); // the next Find makes the table again
    }
}

bool SQLite::Contains(Table& table, const std::string& key) {
    SqlStatement::Run count(table.count);
    // COUNT gives a row even when no key matches, so a missing key reads as 0.
    count.Bind(key).Step();
    return count.Int("c") > 0;
}

void SQLite::CreateTable(const std::string& tableName) {
    Find(tableName);
}

// Removes the rows only; the table itself and its prepared statements remain.
void SQLite::DeleteTable(const std::string& tableName) {
    OnTable(tableName, [](Table& table) { SqlStatement::Run(table.clear).Step(); });
}

bool SQLite::ContainKey(const std::string& tableName, const std::string& key) {
    bool found = false;
    OnTable(tableName, [&](Table& table) { found = Contains(table, key); });
    return found;
}

void SQLite::SetValue(const std::string& tableName, const std::string& key, const std::string& value) {
    OnTable(tableName, [&](Table& table) {
        // The check and the write share one transaction, so the choice between update and insert
        // rests on the state being written to. The bind order follows each statement's text: value
        // then key for the update, key then value for the insert.
        SqlTransaction transaction(*transactions_);
        if (Contains(table, key))
            SqlStatement::Run(table.update).Bind(value).Bind(key).Step();
        else
            SqlStatement::Run(table.insert).Bind(key).Bind(value).Step();
    });
}

// Without this overload a string literal would pick the bool one, as pointer to bool is a built-in
// conversion and beats the one to std::string. Null is stored as empty text.
void SQLite::SetValue(const std::string& tableName, const std::string& key, const char* value) {
    SetValue(tableName, key, std::string(value ? value : ""));
}
void SQLite::SetValue(const std::string& tableName, const std::string& key, int value) {
    SetValue(tableName, key, ToText(value));
}
void SQLite::SetValue(const std::string& tableName, const std::string& key, std::int64_t value) {
    SetValue(tableName, key, ToText(value));
}
void SQLite::SetValue(const std::string& tableName, const std::string& key, bool value) {
    SetValue(tableName, key, ToText(value));
}
void SQLite::SetValue(const std::string& tableName, const std::string& key, float value) {
    SetValue(tableName, key, ToText(value));
}
void SQLite::SetValue(const std::string& tableName, const std::string& key, double value) {
    SetValue(tableName, key, ToText(value));
}

void SQLite::Delete(const std::string& tableName, const std::string& key) {
    OnTable(tableName, [&](Table& table) { SqlStatement::Run(table.erase).Bind(key).Step(); });
}

std::optional<std::string> SQLite::GetValue(const std::string& tableName, const std::string& key,
                                            const std::string& defaultValue) {
    // Stays the answer when Find gives no table and the operation never runs.
    std::optional<std::string> value = defaultValue;
    OnTable(tableName, [&](Table& table) {
        SqlTransaction transaction(*transactions_);
        // Set again because a first attempt on a vanished table may have left another result.
        value = defaultValue;
        if (!Contains(table, key))
            return;
        SqlStatement::Run select(table.select);
        if (!select.Bind(key).Step()) {
            value.reset();
            return;
        }
        // A key whose stored value is NULL gives nothing rather than the default, so callers can
        // tell it from a missing key.
        value = select.Text("value");
        if (!value)
            engine::Log::Error("SQLITE>>" + tableName + "   Key:" + key + "   是Null数据");
    });
    return value;
}

std::optional<std::string> SQLite::GetValue(const std::string& tableName, const std::string& key,
                                            const char* defaultValue) {
    return GetValue(tableName, key, std::string(defaultValue ? defaultValue : ""));
}

// The default travels as text too and is parsed back like a stored value. For bool, only the exact
// text "1" is true: "0", "true" and a NULL entry all read as false.
template <class T> T SQLite::GetTyped(const std::string& tableName, const std::string& key, T defaultValue) {
    std::optional<std::string> text = GetValue(tableName, key, ToText(defaultValue));
    if constexpr (std::is_same_v<T, bool>)
        return text == "1";
    else
        return FromText<T>(text.value_or("")); // no text is no number either
}

int SQLite::GetValue(const std::string& tableName, const std::string& key, int defaultValue) {
    return GetTyped(tableName, key, defaultValue);
}
std::int64_t SQLite::GetValue(const std::string& tableName, const std::string& key, std::int64_t defaultValue) {
    return GetTyped(tableName, key, defaultValue);
}
bool SQLite::GetValue(const std::string& tableName, const std::string& key, bool defaultValue) {
    return GetTyped(tableName, key, defaultValue);
}
float SQLite::GetValue(const std::string& tableName, const std::string& key, float defaultValue) {
    return GetTyped(tableName, key, defaultValue);
}
double SQLite::GetValue(const std::string& tableName, const std::string& key, double defaultValue) {
    return GetTyped(tableName, key, defaultValue);
}

void SQLite::CloseDB() {
    // Statements go before the connection they were prepared on, which SQLite needs in order to
    // close it fully.
    tables_.clear();
    transactions_.reset();
    _db.reset();
}

} // namespace SQLiteExtension
