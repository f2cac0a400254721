#include "runtime/assets/SqlStatement.h"

#include "engine/core/Log.h"

#include <sqlite3.h>

#include <cstring>

namespace SQLiteExtension {

void SqlCloser::operator()(sqlite3* db) const {
    sqlite3_close_v2(db);
}

SqlStatement::SqlStatement(sqlite3* db, std::string sql) : db_(db), sql_(std::move(sql)) {
    if (sqlite3_prepare_v2(db_, sql_.c_str(), static_cast<int>(sql_.size()), &stmt_, nullptr) != SQLITE_OK) {
        // Logged before anything else touches the connection, because sqlite3_errmsg describes its
        // most recent call.
        Fail("prepare");
        sqlite3_finalize(stmt_);
        stmt_ = nullptr;
    }
}

SqlStatement::~SqlStatement() {
    sqlite3_finalize(stmt_);
}

void SqlStatement::Fail(const char* what) const {
    engine::Log::Error(std::string(kLogPrefix) + what + " failed: " + sqlite3_errmsg(db_) + " [" + sql_ + "]");
}

SqlStatement::Run::~Run() {
    // Resetting alone would keep the old bindings, so they are cleared separately.
    if (sqlite3_stmt* stmt = statement_.stmt_) {
        sqlite3_reset(stmt);
        sqlite3_clear_bindings(stmt);
    }
}

SqlStatement::Run& SqlStatement::Run::Bind(const std::string& text) {
    sqlite3_stmt* stmt = statement_.stmt_;
    if (stmt && sqlite3_bind_text(stmt, nextParameter_, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT) !=
                    SQLITE_OK) {
        statement_.Fail("bind");
        ok_ = false;
    }
    // Advances after a failed bind too, so later texts still reach their own parameters.
    ++nextParameter_;
    return *this;
}

bool SqlStatement::Run::Step() {
    hasRow_ = false;
    sqlite3_stmt* stmt = statement_.stmt_;
    if (!stmt)
        return false;
    int rc = sqlite3_step(stmt);
    if (rc == SQLITE_ROW)
        return hasRow_ = true;
    if (rc != SQLITE_DONE) {
        if (std::string_view(sqlite3_errmsg(statement_.db_)).starts_with("no such table"))
            statement_.tableGone_ = true;
        statement_.Fail("step");
        ok_ = false;
    }
    return false;
}

int SqlStatement::Run::ColumnIndex(const char* column) const {
    if (!hasRow_)
        return -1;
    sqlite3_stmt* stmt = statement_.stmt_;
    for (int i = 0, n = sqlite3_column_count(stmt); i < n; ++i)
        if (std::strcmp(sqlite3_column_name(stmt, i), column) == 0)
            return i;
    return -1;
}

std::optional<std::string> SqlStatement::Run::Text(const char* column) const {
    int i = ColumnIndex(column);
    sqlite3_stmt* stmt = statement_.stmt_;
    if (i < 0 || sqlite3_column_type(stmt, i) == SQLITE_NULL)
        return std::nullopt;
    auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
    if (!text)
        return std::nullopt; // out of memory converting the value
    // The length is asked for after the conversion to text, so it counts those bytes and keeps
    // embedded zero bytes.
    return std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt, i)));
}

std::int64_t SqlStatement::Run::Int(const char* column) const {
    int i = ColumnIndex(column);
    return i < 0 ? 0 : sqlite3_column_int64(statement_.stmt_, i);
}

SqlTransaction::Statements::Statements(sqlite3* connection)
    : db(connection), begin(db, "BEGIN"), commit(db, "COMMIT"), rollback(db, "ROLLBACK") {}

SqlTransaction::SqlTransaction(Statements& statements) : statements_(statements) {
    SqlStatement::Run begin(statements_.begin);
    begin.Step();
    // If BEGIN fails, say inside a transaction already open, the destructor leaves that outer
    // transaction alone.
    begun_ = begin.ok();
}

SqlTransaction::~SqlTransaction() {
    if (!begun_)
        return;
    // The temporary run ends with this line, so COMMIT is reset before the autocommit test.
    // Autocommit still off means the transaction is open.
    SqlStatement::Run(statements_.commit).Step();
    if (!sqlite3_get_autocommit(statements_.db))
        SqlStatement::Run(statements_.rollback).Step();
}

} // namespace SQLiteExtension
