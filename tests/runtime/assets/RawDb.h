#pragma once
// A second, plain connection to a database file, to set up and inspect rows behind the store's back.
#include <sqlite3.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace testing_support {

class RawDb {
public:
    explicit RawDb(const std::filesystem::path& file) { EXPECT_EQ(sqlite3_open(file.c_str(), &db_), SQLITE_OK); }
    ~RawDb() { sqlite3_close(db_); }
    RawDb(const RawDb&) = delete;
    RawDb& operator=(const RawDb&) = delete;

    void Exec(const std::string& sql) {
        char* error = nullptr;
        EXPECT_EQ(sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "") << sql;
        sqlite3_free(error);
    }

    // The first column of the first row as text; "<none>" without a row, "<null>" for NULL.
    std::string Text(const std::string& sql) {
        sqlite3_stmt* stmt = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr), SQLITE_OK) << sqlite3_errmsg(db_);
        std::string out = "<none>";
        if (stmt && sqlite3_step(stmt) == SQLITE_ROW) {
            auto* text = sqlite3_column_text(stmt, 0);
            out = text ? reinterpret_cast<const char*>(text) : "<null>";
        }
        sqlite3_finalize(stmt);
        return out;
    }

private:
    sqlite3* db_ = nullptr;
};

} // namespace testing_support
