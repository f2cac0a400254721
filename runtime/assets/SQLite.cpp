#include "runtime/assets/SQLite.h"

#include "engine/core/Engine.h"
#include "engine/core/Log.h"
#include "runtime/assets/SqlStatement.h"

#include <sqlite3.h>

#include <algorithm>
#include <cctype>

namespace SQLiteExtension {
namespace {

constexpr const char* kDbFile = "/data.db";
constexpr const char* kOpenLine = "SQLite>>> open db";

bool IsIdentifier(const std::string& name) {
    auto head = [](unsigned char c) { return std::isalpha(c) || c == '_'; };
    auto tail = [](unsigned char c) { return std::isalnum(c) || c == '_'; };
    return !name.empty() && head(static_cast<unsigned char>(name.front())) &&
           std::all_of(name.begin() + 1, name.end(), [&](char c) { return tail(static_cast<unsigned char>(c)); });
}

} // namespace

SQLite* SQLite::_instance = nullptr;

SQLite& SQLite::Instance() {
    return _instance ? *_instance : engine::Engine::Current().Extension<SQLite>();
}

SQLite::SQLite(engine::Engine& engine) : path_(engine.App().persistentDataPath() + kDbFile) {
    Open();
    _instance = this;
}

SQLite::~SQLite() {
    if (_instance == this)
        _instance = nullptr;
}

void SQLite::Closer::operator()(sqlite3* db) const {
    sqlite3_close_v2(db);
}

void SQLite::Open() {
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(path_.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    std::unique_ptr<sqlite3, Closer> opened(db);
    if (rc != SQLITE_OK)
        throw std::runtime_error(std::string(kLogPrefix) + "can't open " + path_ + ": " +
                                 (db ? sqlite3_errmsg(db) : sqlite3_errstr(rc)));
    _db = std::move(opened);
    engine::Log::Info(kOpenLine + path_);
}

std::optional<std::string> SQLite::Usable(const std::string& tableName) const {
    if (!_db) {
        engine::Log::Error(std::string(kLogPrefix) + "the database is closed");
        return std::nullopt;
    }
    if (!IsIdentifier(tableName)) {
        engine::Log::Error(std::string(kLogPrefix) + "refused table name (not an identifier): " + tableName);
        return std::nullopt;
    }
    return "\"" + tableName + "\"";
}

void SQLite::Create(const std::string& quotedTable) {
    SqlStatement(_db.get(),
                 "CREATE TABLE IF NOT EXISTS " + quotedTable + " (id INTEGER PRIMARY KEY, key TEXT, value TEXT);")
        .Step();
}

void SQLite::CreateTable(const std::string& tableName) {
    if (auto table = Usable(tableName))
        Create(*table);
}

void SQLite::DeleteTable(const std::string& tableName) {
    auto table = Usable(tableName);
    if (!table)
        return;
    Create(*table);
    SqlStatement(_db.get(), "DELETE FROM " + *table).Step();
}

bool SQLite::ContainKey(const std::string& tableName, const std::string& key) {
    auto table = Usable(tableName);
    if (!table)
        return false;
    Create(*table);
    SqlStatement count(_db.get(), "SELECT COUNT(id) as c FROM " + *table + " WHERE key = ?");
    count.Bind(key).Step();
    return count.Int("c") > 0;
}

void SQLite::SetValue(const std::string& tableName, const std::string& key, const std::string& value) {
    auto table = Usable(tableName);
    if (!table)
        return;
    Create(*table);
    if (ContainKey(tableName, key))
        SqlStatement(_db.get(), "Update " + *table + " SET value = ? where key = ?").Bind(value).Bind(key).Step();
    else
        SqlStatement(_db.get(), "INSERT INTO " + *table + " (key, value) VALUES (?,?);").Bind(key).Bind(value).Step();
}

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
    auto table = Usable(tableName);
    if (!table)
        return;
    Create(*table);
    SqlStatement(_db.get(), "DELETE FROM " + *table + " WHERE key=?").Bind(key).Step();
}

std::optional<std::string> SQLite::GetValue(const std::string& tableName, const std::string& key,
                                            const std::string& defaultValue) {
    auto table = Usable(tableName);
    if (!table)
        return defaultValue;
    Create(*table);
    if (!ContainKey(tableName, key))
        return defaultValue;
    SqlStatement select(_db.get(), "SELECT value FROM " + *table + " WHERE key = ?");
    if (!select.Bind(key).Step())
        return std::nullopt;
    auto value = select.Text("value");
    if (!value)
        engine::Log::Error("SQLITE>>" + tableName + "   Key:" + key + "   是Null数据");
    return value;
}

std::optional<std::string> SQLite::GetValue(const std::string& tableName, const std::string& key,
                                            const char* defaultValue) {
    return GetValue(tableName, key, std::string(defaultValue ? defaultValue : ""));
}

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
    _db.reset();
}

} // namespace SQLiteExtension
