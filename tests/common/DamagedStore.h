#pragma once
// "data.db" files as damaged devices leave them, for the key-value store's recovery tests: bytes that are
// no database, a database cut off half-way (a copy or a write that never finished), a database that reads but
// fails `PRAGMA quick_check` (its header counts free pages it does not have), a sound database
// whose "mainapp" table has other columns than the store's (written by other code), and a folder in the
// file's place.
#include <sqlite3.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

namespace testing_support {

enum class StoreDamage { Garbage, Truncated, FailsItsCheck, WrongSchema, FolderInPlace };

inline const char* DamageName(StoreDamage damage) {
    switch (damage) {
    case StoreDamage::Garbage:
        return "Garbage";
    case StoreDamage::Truncated:
        return "Truncated";
    case StoreDamage::FailsItsCheck:
        return "FailsItsCheck";
    case StoreDamage::WrongSchema:
        return "WrongSchema";
    case StoreDamage::FolderInPlace:
        return "FolderInPlace";
    }
    return "?";
}

inline void ExecOn(const std::filesystem::path& file, const std::string& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK) << file;
    char* error = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "") << sql;
    sqlite3_free(error);
    sqlite3_close(db);
}

// A database of the store's shape with 500 rows, some pages long.
inline void WriteStoreOfManyPages(const std::filesystem::path& file) {
    std::string rows = "CREATE TABLE mainapp (id INTEGER PRIMARY KEY, key TEXT, value TEXT);";
    for (int i = 0; i < 500; ++i)
        rows += "INSERT INTO mainapp (key, value) VALUES ('key" + std::to_string(i) + "', '" + std::string(100, 'v') +
                "');";
    ExecOn(file, "BEGIN;" + rows + "COMMIT;");
}

inline void WriteDamagedStore(const std::filesystem::path& file, StoreDamage damage) {
    switch (damage) {
    case StoreDamage::Garbage: {
        std::ofstream out(file, std::ios::binary);
        std::uint32_t x = 12345;
        for (int i = 0; i < 8192; ++i) {
            x = x * 1103515245u + 12345u;
            out.put(static_cast<char>(x >> 24));
        }
        break;
    }
    case StoreDamage::Truncated:
        WriteStoreOfManyPages(file);
        std::filesystem::resize_file(file, std::filesystem::file_size(file) / 2);
        break;
    case StoreDamage::FailsItsCheck: {
        WriteStoreOfManyPages(file);
        std::fstream header(file, std::ios::in | std::ios::out | std::ios::binary);
        header.seekp(36); // the big-endian count of free pages
        header.write("\0\0\0\5", 4);
        break;
    }
    case StoreDamage::WrongSchema:
        ExecOn(file, "CREATE TABLE mainapp (name TEXT, score INTEGER);"
                     "INSERT INTO mainapp VALUES ('theirs', 7);"
                     "CREATE TABLE other (id INTEGER PRIMARY KEY, key TEXT, value TEXT);"
                     "INSERT INTO other (key, value) VALUES ('k', 'kept');");
        break;
    case StoreDamage::FolderInPlace:
        std::filesystem::create_directory(file);
        break;
    }
}

} // namespace testing_support
