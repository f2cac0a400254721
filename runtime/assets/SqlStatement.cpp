#include "runtime/assets/SqlStatement.h"

#include "engine/core/Log.h"

#include <sqlite3.h>

#include <cstring>

namespace SQLiteExtension {

SqlStatement::SqlStatement(sqlite3* db, const std::string& sql) : db_(db), sql_(sql) {
    if (sqlite3_prepare_v2(db_, sql_.c_str(), static_cast<int>(sql_.size()), &stmt_, nullptr) != SQLITE_OK) {
        Fail("prepare");
        sqlite3_finalize(stmt_);
        stmt_ = nullptr;
    }
}

SqlStatement::~SqlStatement() {
    sqlite3_finalize(stmt_);
}

SqlStatement& SqlStatement::Bind(const std::string& text) {
    if (stmt_ && sqlite3_bind_text(stmt_, nextParameter_, text.data(), static_cast<int>(text.size()),
                                   SQLITE_TRANSIENT) != SQLITE_OK)
        Fail("bind");
    ++nextParameter_;
    return *this;
}

bool SqlStatement::Step() {
    hasRow_ = false;
    if (!stmt_)
        return false;
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW)
        return hasRow_ = true;
    if (rc != SQLITE_DONE)
        Fail("step");
    return false;
}

int SqlStatement::ColumnIndex(const char* column) const {
    if (!hasRow_)
        return -1;
    for (int i = 0, n = sqlite3_column_count(stmt_); i < n; ++i)
        if (std::strcmp(sqlite3_column_name(stmt_, i), column) == 0)
            return i;
    return -1;
}

std::optional<std::string> SqlStatement::Text(const char* column) const {
    int i = ColumnIndex(column);
    if (i < 0 || sqlite3_column_type(stmt_, i) == SQLITE_NULL)
        return std::nullopt;
    auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, i));
    if (!text)
        return std::nullopt; // out of memory converting the value
    return std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, i)));
}

std::int64_t SqlStatement::Int(const char* column) const {
    int i = ColumnIndex(column);
    return i < 0 ? 0 : sqlite3_column_int64(stmt_, i);
}

void SqlStatement::Fail(const char* what) const {
    engine::Log::Error(std::string(kLogPrefix) + what + " failed: " + sqlite3_errmsg(db_) + " [" + sql_ + "]");
}

} // namespace SQLiteExtension
