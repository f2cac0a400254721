#pragma once
// A prepared SQLite statement, kept for as many runs as its owner wants and finalised with the object, and
// one run of it (`SqlStatement::Run`): bind text to the "?" parameters in order, step, read named columns
// of the current row. A run resets the statement when it ends, so no row, binding or read lock outlives the
// operation that made it. A statement that fails to prepare or step writes an error line and then behaves
// as one yielding no row. `SqlTransaction` runs the statements of one operation in one transaction.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

struct sqlite3;
struct sqlite3_stmt;

namespace SQLiteExtension {

// How the store's own error lines begin.
inline constexpr std::string_view kLogPrefix = "SQLite>>> ";

struct SqlCloser {
    void operator()(sqlite3* db) const;
};
// An open connection, closed with the object; its owner finalises the statements first.
using SqlConnection = std::unique_ptr<sqlite3, SqlCloser>;

class SqlStatement {
public:
    SqlStatement(sqlite3* db, std::string sql);
    ~SqlStatement();
    SqlStatement(const SqlStatement&) = delete;
    SqlStatement& operator=(const SqlStatement&) = delete;

    // False when the text did not prepare (the error line is written then).
    bool prepared() const { return stmt_ != nullptr; }
    // Whether a run since the last call failed because its table is gone (dropped through another connection);
    // clears the mark.
    bool TakeTableGone() { return std::exchange(tableGone_, false); }

    class Run {
    public:
        explicit Run(SqlStatement& statement) : statement_(statement), ok_(statement.prepared()) {}
        ~Run();
        Run(const Run&) = delete;
        Run& operator=(const Run&) = delete;

        // Binds text to the next "?" (copied, so a temporary will do).
        Run& Bind(const std::string& text);
        // Runs the statement up to its next row; true when a row is available.
        bool Step();
        // A column of the current row by name: its text (nothing for NULL, a missing column or no current
        // row), or its integer value (0 in those cases).
        std::optional<std::string> Text(const char* column) const;
        std::int64_t Int(const char* column) const;
        // False once preparing, binding or stepping failed.
        bool ok() const { return ok_; }

    private:
        int ColumnIndex(const char* column) const; // -1 when there is no such column or no current row

        SqlStatement& statement_;
        int nextParameter_ = 1;
        bool hasRow_ = false;
        bool ok_;
    };

private:
    void Fail(const char* what) const;

    sqlite3* db_;
    std::string sql_;
    sqlite3_stmt* stmt_ = nullptr;
    bool tableGone_ = false;
};

// BEGIN ... COMMIT around the statements of one operation, so that they take the file's lock once: begun
// with the object, committed when it ends, and rolled back when the commit fails, so that the connection
// never stays inside it.
class SqlTransaction {
public:
    // The three statements, prepared once per connection.
    struct Statements {
        explicit Statements(sqlite3* connection);
        sqlite3* db;
        SqlStatement begin, commit, rollback;
    };

    explicit SqlTransaction(Statements& statements);
    ~SqlTransaction();
    SqlTransaction(const SqlTransaction&) = delete;
    SqlTransaction& operator=(const SqlTransaction&) = delete;

private:
    Statements& statements_;
    bool begun_;
};

} // namespace SQLiteExtension
