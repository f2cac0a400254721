#pragma once
// One prepared SQLite statement for the length of one store operation: prepare from text, bind text to the
// "?" parameters in order, step, read named columns of the current row; released with the object.
// A statement that fails to prepare or step writes an error line and then behaves as one yielding no row.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace SQLiteExtension {

// How the store's own error lines begin.
inline constexpr std::string_view kLogPrefix = "SQLite>>> ";

class SqlStatement {
public:
    SqlStatement(sqlite3* db, const std::string& sql);
    ~SqlStatement();
    SqlStatement(const SqlStatement&) = delete;
    SqlStatement& operator=(const SqlStatement&) = delete;

    // Binds text to the next "?".
    SqlStatement& Bind(const std::string& text);
    // Runs the statement up to its next row; true when a row is available.
    bool Step();
    // A column of the current row by name: its text (nothing for NULL, a missing column or no current row),
    // or its integer value (0 in those cases).
    std::optional<std::string> Text(const char* column) const;
    std::int64_t Int(const char* column) const;

private:
    int ColumnIndex(const char* column) const; // -1 when there is no such column or no current row
    void Fail(const char* what) const;

    sqlite3* db_;
    std::string sql_;
    sqlite3_stmt* stmt_ = nullptr;
    int nextParameter_ = 1;
    bool hasRow_ = false;
};

} // namespace SQLiteExtension
