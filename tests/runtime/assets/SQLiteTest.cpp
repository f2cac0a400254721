/*
 * Exercises a key/value store over SQLite tables, where each value is held as text and GetValue
 * converts it by the type of the default it is given. Tests work through db() and use RawDb, a
 * second connection to the same file, to see or arrange what the store itself would not show. The
 * first db() call in an engine opens the file, so tests that need a prepared or damaged one write
 * it before that call. Restart({}) stands for the next launch over the same folder. The log
 * carries on across it, which is why line counts cover both runs.
 */
#include "runtime/assets/SQLite.h"

#include "engine/core/Application.h"
#include "engine/io/Files.h"
#include "tests/common/DamagedStore.h"
#include "tests/common/EngineFixture.h"
#include "tests/common/ReadOnlyFolder.h"
#include "tests/runtime/assets/RawDb.h"

#include <gmock/gmock.h>

#include <cstdint>
#include <functional>
#include <iterator>
#include <limits>

using namespace engine;
using SQLiteExtension::ParseError;
using SQLiteExtension::SQLite;
using testing::HasSubstr;
using testing_support::DamageName;
using testing_support::EngineTest;
using testing_support::RawDb;
using testing_support::StoreDamage;
using testing_support::WriteDamagedStore;

namespace {

class SQLiteTest : public EngineTest {
protected:
    SQLite& db() { return SQLite::Instance(); }
    std::filesystem::path file() const { return dataDir() / "data.db"; }
    // Tests compare the whole line, and there is no space between "db" and the path.
    std::string OpenLine() const {
        return "SQLite>>> open db" + Application::Current().persistentDataPath() + "/data.db";
    }

    // Reads the row twice: a text default returns the stored form as it is, and a T default
    // converts it back. For false the value equals T{}, so only the text check tells a stored row
    // from a missing one.
    template <class T> void ExpectStoredAs(const std::string& key, T value, const std::string& text) {
        db().SetValue("mainapp", key, value);
        EXPECT_EQ(db().GetValue("mainapp", key, "unset"), text) << key;
        EXPECT_EQ(db().GetValue("mainapp", key, T{}), value) << key;
    }
};

TEST_F(SQLiteTest, InstanceOpensDataDbInThePersistentDirectoryOnceAndSaysSo) {
    // Setting up the engine alone must not create the file; the first use does.
    EXPECT_FALSE(std::filesystem::exists(file()));
    SQLite& first = db();
    EXPECT_EQ(&first, &db());
    EXPECT_TRUE(std::filesystem::exists(file()));
    // A single line for three calls: the later ones find the store already open.
    EXPECT_EQ(log_.Messages(LogType::Log), std::vector<std::string>{OpenLine()});
}

TEST_F(SQLiteTest, MissingKeysAnswerTheDefaultAfterItsRoundTripThroughText) {
    EXPECT_EQ(db().GetValue("mainapp", "k", 0.5f), 0.5f);
    EXPECT_EQ(db().GetValue("mainapp", "k", 0.1), 0.1);
    EXPECT_EQ(db().GetValue("mainapp", "k", -7), -7);
    // The lowest 64-bit value has no positive counterpart, so parsing the digits first and
    // negating afterwards would overflow.
    EXPECT_EQ(db().GetValue("mainapp", "k", std::numeric_limits<std::int64_t>::min()),
              std::numeric_limits<std::int64_t>::min());
    EXPECT_TRUE(db().GetValue("mainapp", "k", true));
    EXPECT_FALSE(db().GetValue("mainapp", "k", false));
    EXPECT_EQ(db().GetValue("mainapp", "k", "0"), "0");
    EXPECT_FALSE(db().ContainKey("mainapp", "k")); // reading wrote nothing
}

TEST_F(SQLiteTest, TypedValuesAreStoredInTheirTextFormsAndReadBack) {
    ExpectStoredAs("bool true", true, "1");
    ExpectStoredAs("bool false", false, "0");
    ExpectStoredAs("int", 42, "42");
    ExpectStoredAs("negative int", -7, "-7");
    // 2 to the 40th, too wide for a 32-bit integer, so a narrowing step on either path would show.
    ExpectStoredAs("long", std::int64_t{1} << 40, "1099511627776");
    ExpectStoredAs("half", 0.5f, "0.5");
    ExpectStoredAs("minus three", -3.0f, "-3");
    // The exact text matters here: a capital E and a two-digit exponent, where C++ formatting
    // would give a small e.
    ExpectStoredAs("small", 1e-05f, "1E-05");
    // The short form is expected, not 0.10000000000000001, and it still has to read back as the
    // same double.
    ExpectStoredAs("double", 0.1, "0.1");
    ExpectStoredAs("text", std::string("any text"), "any text");
    // One key, written by one accessor and read by another that agrees on the form.
    db().SetValue("mainapp", "shared", 12);
    EXPECT_EQ(db().GetValue("mainapp", "shared", std::int64_t{0}), 12);
    EXPECT_EQ(db().GetValue("mainapp", "shared", 0.0), 12.0);
    EXPECT_TRUE(log_.Messages(LogType::Error).empty());
}

TEST_F(SQLiteTest, WritingAKeyTwiceLeavesOneRowWithTheSecondValue) {
    db().SetValue("mainapp", "k", "first");
    db().SetValue("mainapp", "k", "second");
    RawDb raw(file());
    // Counted through the other connection because GetValue returns one value and would hide a
    // duplicate row.
    EXPECT_EQ(raw.Text("SELECT COUNT(*) FROM mainapp WHERE key = 'k'"), "1");
    EXPECT_EQ(raw.Text("SELECT value FROM mainapp WHERE key = 'k'"), "second");
}

TEST_F(SQLiteTest, ABooleanIsTrueOnlyForTheTextOne) {
    // The default is true, so a false answer can only come from the stored text. "01" and "1 "
    // show that the text is compared exactly, neither parsed as a number nor trimmed.
    for (const char* text : {"true", "yes", "2", "", "01", "1 "}) {
        db().SetValue("mainapp", "flag", text);
        EXPECT_FALSE(db().GetValue("mainapp", "flag", true)) << '"' << text << '"';
    }
    db().SetValue("mainapp", "flag", "1");
    EXPECT_TRUE(db().GetValue("mainapp", "flag", false));
}

TEST_F(SQLiteTest, TablesAndKeysAreSeparateNamespacesAndKeysAreCaseSensitive) {
    db().SetValue("mainapp", "audioToggle", false);
    db().SetValue("mainapp", "audiotoggle", true);
    db().SetValue("other", "audioToggle", "elsewhere");
    // Each default here differs from the stored value, so a lookup that missed its row would fail
    // the check.
    EXPECT_FALSE(db().GetValue("mainapp", "audioToggle", true));
    EXPECT_TRUE(db().GetValue("mainapp", "audiotoggle", false));
    EXPECT_EQ(db().GetValue("other", "audioToggle", ""), "elsewhere");

    db().Delete("mainapp", "audiotoggle");
    // Deleting a key that has no row is allowed and leaves the others alone.
    db().Delete("mainapp", "never written");
    EXPECT_FALSE(db().ContainKey("mainapp", "audiotoggle"));
    EXPECT_TRUE(db().ContainKey("mainapp", "audioToggle"));
    EXPECT_EQ(db().GetValue("mainapp", "audiotoggle", "gone"), "gone");
}

TEST_F(SQLiteTest, DeleteTableEmptiesATableAndCreatesAMissingOne) {
    db().SetValue("mainapp", "a", 1);
    db().DeleteTable("mainapp");
    db().DeleteTable("fresh");
    RawDb raw(file());
    EXPECT_EQ(raw.Text("SELECT COUNT(*) FROM mainapp"), "0");
    EXPECT_EQ(raw.Text("SELECT COUNT(*) FROM fresh"), "0");
    EXPECT_TRUE(log_.Messages(LogType::Error).empty());
}

// The store keeps each table's statements; a table dropped behind its back (another connection, a store
// recovered by hand) is made again by the next operation, and a write that found it gone is kept.
TEST_F(SQLiteTest, ATableDroppedBehindTheStoresBackIsMadeAgain) {
    // Creates the table and has the store use it once before it is dropped.
    db().SetValue("mainapp", "a", "1");
    RawDb raw(file());
    const struct {
        const char* what;
        std::function<void()> operation;
        const char* rows; // what the table holds afterwards
    } cases[] = {
        {"SetValue", [&] { db().SetValue("mainapp", "b", "2"); }, "b=2"},
        {"GetValue", [&] { EXPECT_EQ(db().GetValue("mainapp", "b", "none"), "none"); }, ""},
        {"ContainKey", [&] { EXPECT_FALSE(db().ContainKey("mainapp", "b")); }, ""},
        {"Delete", [&] { db().Delete("mainapp", "b"); }, ""},
        {"DeleteTable", [&] { db().DeleteTable("mainapp"); }, ""},
    };
    // Each round ends by writing "c", which both proves the store still works and guarantees a
    // table for the next round's DROP.
    for (const auto& c : cases) {
        raw.Exec("DROP TABLE mainapp");
        c.operation();
        // GROUP_CONCAT over no rows gives NULL, which COALESCE turns into empty text to match the
        // cases that leave nothing. After SetValue only b=2 remains, as the older rows went with
        // the dropped table.
        EXPECT_EQ(raw.Text("SELECT COALESCE(GROUP_CONCAT(key || '=' || value), '') FROM mainapp"), c.rows) << c.what;
        db().SetValue("mainapp", "c", 3);
        EXPECT_EQ(db().GetValue("mainapp", "c", 0), 3) << c.what;
    }
}

TEST_F(SQLiteTest, RowsSharingAKeyAreAllUpdatedAndTheFirstIsRead) {
    // The store makes the table itself, so the double insert below also shows that its schema puts
    // no unique constraint on key.
    db().CreateTable("mainapp");
    {
        // The scope closes this connection before the store goes on to read and write.
        RawDb raw(file());
        raw.Exec("INSERT INTO mainapp (key, value) VALUES ('k', 'first'), ('k', 'second');");
    }
    EXPECT_EQ(db().GetValue("mainapp", "k", ""), "first");
    db().SetValue("mainapp", "k", "both");
    RawDb raw(file());
    // Both rows take the new value and no third is added: the update goes by key, not by the row
    // that was read.
    EXPECT_EQ(raw.Text("SELECT COUNT(*) FROM mainapp WHERE key = 'k' AND value = 'both'"), "2");
    EXPECT_EQ(raw.Text("SELECT COUNT(*) FROM mainapp"), "2");
}

TEST_F(SQLiteTest, TextThatIsNotANumberOfTheTypeThrowsAndChangesNothing) {
    // A present but unreadable value throws instead of falling back to the default; only a missing
    // key gets that.
    db().SetValue("mainapp", "k", "abc");
    EXPECT_THROW(db().GetValue("mainapp", "k", 0), ParseError);
    EXPECT_THROW(db().GetValue("mainapp", "k", std::int64_t{0}), ParseError);
    EXPECT_THROW(db().GetValue("mainapp", "k", 0.0f), ParseError);
    EXPECT_THROW(db().GetValue("mainapp", "k", 0.0), ParseError);
    EXPECT_EQ(db().GetValue("mainapp", "k", ""), "abc");

    // 2147483648, one above the largest 32-bit int. It must throw rather than wrap to a negative
    // number.
    db().SetValue("mainapp", "big", std::int64_t{1} << 31);
    EXPECT_THROW(db().GetValue("mainapp", "big", 0), ParseError); // beyond 32 bits
    db().SetValue("mainapp", "fraction", 1.5);
    // "1.5" is not cut down to 1: the whole text has to be an integer.
    EXPECT_THROW(db().GetValue("mainapp", "fraction", 0), ParseError);
}

TEST_F(SQLiteTest, ARowWithoutTextLogsTheNullLineAndAnswersNoText) {
    db().CreateTable("mainapp");
    RawDb(file()).Exec("INSERT INTO mainapp (key, value) VALUES ('n', NULL);");
    // The row exists, so the default is not used; the empty optional keeps NULL apart from a
    // missing key.
    EXPECT_FALSE(db().GetValue("mainapp", "n", "default").has_value());
    // Expects exactly one line, so it has to come before the typed reads below, which meet the
    // same NULL.
    EXPECT_EQ(log_.Messages(LogType::Error), std::vector<std::string>{"SQLITE>>mainapp   Key:n   是Null数据"});
    // False in spite of the default true, because no text is not the text "1". The integer read
    // has nothing to parse and throws.
    EXPECT_FALSE(db().GetValue("mainapp", "n", true));
    EXPECT_THROW(db().GetValue("mainapp", "n", 5), ParseError);
}

TEST_F(SQLiteTest, KeysAndValuesAreBoundNotSpliced) {
    // Spliced into a WHERE clause, this key would match every row and the write would overwrite
    // "plain" too. The value would end its statement and drop the table.
    const std::string key = "k' OR '1'='1";
    const std::string value = "'); DROP TABLE mainapp; --";
    db().SetValue("mainapp", "plain", "untouched");
    db().SetValue("mainapp", key, value);
    EXPECT_EQ(db().GetValue("mainapp", key, ""), value);
    EXPECT_EQ(db().GetValue("mainapp", "plain", ""), "untouched");
    EXPECT_EQ(RawDb(file()).Text("SELECT COUNT(*) FROM mainapp"), "2");
}

TEST_F(SQLiteTest, ATableNameThatIsNotAnIdentifierIsRefusedAndChangesNothing) {
    {
        RawDb raw(file());
        // This table is the bystander: several of the names below would empty or drop it if they
        // were pasted into SQL.
        raw.Exec("CREATE TABLE x (id INTEGER PRIMARY KEY, key TEXT, value TEXT);"
                 "INSERT INTO x (key, value) VALUES ('k', 'kept');");
    }
    for (const std::string name : {"mainapp; DROP TABLE x", "x; DELETE FROM x", "x\"; DROP TABLE x; --", "", "1abc",
                                   "main-app", "x WHERE 1=1", "schön"}) {
        SCOPED_TRACE(name);
        // The log grows from name to name, so each round counts from its own starting point.
        std::size_t errors = log_.Messages(LogType::Error).size();
        db().CreateTable(name);
        db().SetValue(name, "k", "changed");
        db().SetValue(name, "k", 3);
        db().Delete(name, "k");
        db().DeleteTable(name);
        EXPECT_FALSE(db().ContainKey(name, "k"));
        EXPECT_EQ(db().GetValue(name, "k", "default"), "default");
        EXPECT_EQ(db().GetValue(name, "k", 5), 5);
        auto lines = log_.Messages(LogType::Error);
        // Eight calls were made above, reads included, and each logs one refusal.
        ASSERT_EQ(lines.size(), errors + 8);
        EXPECT_EQ(lines.back(), "SQLite>>> refused table name (not an identifier): " + name);
    }
    RawDb raw(file());
    // Still only x, so no refused name created a table either.
    EXPECT_EQ(raw.Text("SELECT group_concat(name) FROM sqlite_master WHERE type = 'table'"), "x");
    EXPECT_EQ(raw.Text("SELECT value FROM x WHERE key = 'k'"), "kept");
    EXPECT_EQ(raw.Text("SELECT COUNT(*) FROM x"), "1");
}

TEST_F(SQLiteTest, AfterCloseDBReadsAnswerTheDefaultAndWritesDoNothingUntilOpen) {
    db().SetValue("mainapp", "k", "before");
    db().CloseDB();
    // A second close does nothing and logs no error; the count of six below leaves no room for
    // one.
    db().CloseDB();
    db().SetValue("mainapp", "k", "after");
    db().SetValue("mainapp", "new", 1);
    db().DeleteTable("mainapp");
    EXPECT_FALSE(db().ContainKey("mainapp", "k"));
    EXPECT_EQ(db().GetValue("mainapp", "k", "default"), "default");
    EXPECT_EQ(db().GetValue("mainapp", "k", 5), 5);
    auto errors = log_.Messages(LogType::Error);
    // One line for each of the six calls after closing: two SetValue, DeleteTable, ContainKey and
    // two GetValue.
    EXPECT_EQ(errors, std::vector<std::string>(6, "SQLite>>> the database is closed"));
    EXPECT_EQ(RawDb(file()).Text("SELECT group_concat(key || '=' || value) FROM mainapp"), "k=before");

    // Calling db() does not reopen a closed store; it takes an explicit Open, which logs a second
    // open line.
    db().Open();
    EXPECT_EQ(db().GetValue("mainapp", "k", ""), "before");
    EXPECT_EQ(log_.Messages(LogType::Log), std::vector<std::string>(2, OpenLine()));
}

TEST_F(SQLiteTest, EachEngineHasItsOwnStoreOverTheSameFile) {
    db().SetValue("mainapp", "k", "kept");
    Restart({});
    EXPECT_EQ(db().GetValue("mainapp", "k", ""), "kept");
    EXPECT_EQ(log_.Messages(LogType::Log).size(), 2u); // opened once per engine
}

// A file that is no sound database is moved aside whole, with one error line, and a fresh store begins in
// its place; the next launch opens that store as any other.
class DamagedFileTest : public SQLiteTest, public testing::WithParamInterface<StoreDamage> {};

TEST_P(DamagedFileTest, IsMovedAsideAndAFreshStoreWorksNowAndOnTheNextLaunch) {
    WriteDamagedStore(file(), GetParam());
    // Taken before the store touches the file, to prove later that the file set aside is the same
    // byte for byte.
    const auto damaged = engine::ReadFileBytes(file());
    // The suffix is the test clock's time, so the name can be worked out in advance as long as the
    // clock does not move before db() opens the store.
    const auto aside = dataDir() / ("data.db.corrupt-" + std::to_string(clock().UtcMillis()));

    db().SetValue("mainapp", "k", "fresh");
    EXPECT_EQ(db().GetValue("mainapp", "k", ""), "fresh");
    const auto errors = log_.Messages(LogType::Error);
    ASSERT_EQ(errors.size(), 1u) << testing::PrintToString(errors);
    EXPECT_THAT(errors[0], HasSubstr("is not a usable database"));
    EXPECT_THAT(errors[0], HasSubstr("moved aside to " + aside.string()));
    EXPECT_EQ(log_.Messages(LogType::Log), std::vector<std::string>{OpenLine()});
    EXPECT_EQ(engine::ReadFileBytes(aside), damaged);
    // SQLite's own integrity check answers "ok" when it finds no problem.
    EXPECT_EQ(RawDb(file()).Text("PRAGMA quick_check"), "ok");

    Restart({});
    EXPECT_EQ(db().GetValue("mainapp", "k", ""), "fresh");
    EXPECT_EQ(log_.Messages(LogType::Error).size(), 1u); // nothing more to mend
    // The fresh data.db and the one file set aside: the relaunch neither moved anything again nor
    // left extra files.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dataDir()), {}), 2);
}

// Only damage that calls for moving the whole file is listed. A wrong schema and a folder in place
// end differently and have their own tests.
INSTANTIATE_TEST_SUITE_P(Store, DamagedFileTest,
                         testing::Values(StoreDamage::Garbage, StoreDamage::Truncated, StoreDamage::FailsItsCheck),
                         [](const auto& param) { return DamageName(param.param); });

// Another program's table under a store table's name is kept, renamed aside, rather than lost with the
// whole file: the other tables of the store stay as they are.
TEST_F(SQLiteTest, ATableWithOtherColumnsIsRenamedAsideAndAFreshOneTakesItsPlace) {
    // The file itself is sound: "mainapp" has name and score columns instead of key and value,
    // while "other" is an ordinary store table.
    WriteDamagedStore(file(), StoreDamage::WrongSchema);
    const std::string aside = "mainapp.corrupt-" + std::to_string(clock().UtcMillis());

    db().SetValue("mainapp", "k", "fresh");
    EXPECT_EQ(db().GetValue("mainapp", "k", ""), "fresh");
    EXPECT_EQ(db().GetValue("other", "k", ""), "kept");
    const auto errors = log_.Messages(LogType::Error);
    ASSERT_EQ(errors.size(), 1u) << testing::PrintToString(errors);
    EXPECT_THAT(errors[0], HasSubstr("renamed to \"" + aside + "\""));
    {
        RawDb raw(file());
        // The name holds a dot and a hyphen, so SQL accepts it only in double quotes.
        EXPECT_EQ(raw.Text("SELECT name || '=' || score FROM \"" + aside + "\""), "theirs=7");
        EXPECT_EQ(raw.Text("SELECT group_concat(key || '=' || value) FROM mainapp"), "k=fresh");
    }
    // The file must not have been moved aside as well, which would have taken "other" with it.
    EXPECT_FALSE(std::filesystem::exists(dataDir() / ("data.db.corrupt-" + std::to_string(clock().UtcMillis()))));

    Restart({});
    EXPECT_EQ(db().GetValue("mainapp", "k", ""), "fresh");
    EXPECT_EQ(log_.Messages(LogType::Error).size(), 1u);
}

// What can't be opened at all costs this run its saved values, never the launch.
class UnopenableStoreTest : public SQLiteTest {
protected:
    // Has to make the test's first db() call, since it checks that opening does not throw. No open
    // line is expected, as no file was opened. A failed ASSERT leaves only this helper, and the
    // calling test goes on.
    void ExpectValuesKeptInMemoryForTheRun() {
        ASSERT_NO_THROW(db());
        db().SetValue("mainapp", "k", "for now");
        EXPECT_EQ(db().GetValue("mainapp", "k", ""), "for now");
        const auto errors = log_.Messages(LogType::Error);
        ASSERT_EQ(errors.size(), 1u) << testing::PrintToString(errors);
        EXPECT_THAT(errors[0], HasSubstr("can't open " + file().string()));
        EXPECT_THAT(errors[0], HasSubstr("keeping the values in memory for this run"));
        EXPECT_TRUE(log_.Messages(LogType::Log).empty());
    }
};

TEST_F(UnopenableStoreTest, AFolderInPlaceOfTheFile) {
    WriteDamagedStore(file(), StoreDamage::FolderInPlace);
    ExpectValuesKeptInMemoryForTheRun();
    // The folder is left where it was, neither removed nor renamed to make room.
    EXPECT_TRUE(std::filesystem::is_directory(file()));
    Restart({});
    // The value lived in memory only, so the next launch finds nothing and answers the default.
    EXPECT_EQ(db().GetValue("mainapp", "k", "gone"), "gone");
}

TEST_F(UnopenableStoreTest, AReadOnlyDataFolderOnTheFirstLaunch) {
    testing_support::ReadOnlyFolder readOnly(dataDir());
    // Without a folder that refuses writes the store would open normally, and the expectations
    // below would not apply.
    if (!readOnly.ready())
        GTEST_SKIP() << readOnly.why();
    ExpectValuesKeptInMemoryForTheRun();
    EXPECT_FALSE(std::filesystem::exists(file()));
}

} // namespace
