/*
 * Checks the typed key-value store behind Prefs by driving its static calls inside a real engine.
 * Values live in memory until Save or an engine shutdown writes them to one JSON file, which the
 * store reads at its first use after a start. Restart({}) therefore serves both as a save and as
 * the way to make the store read the file again. Several tests put their own text in that file,
 * and this works only between a restart and the first Prefs call.
 */
#include "engine/io/Prefs.h"

#include "engine/io/Files.h"
#include "tests/common/EngineFixture.h"
#include "tests/engine/io/FileSizeLimit.h"

#include <chrono>
#include <cmath>
#include <functional>
#include <limits>

using namespace engine;
using testing_support::EngineTest;
using testing_support::FileSizeLimit;

namespace {

class PrefsTest : public EngineTest {
protected:
    std::filesystem::path file() const { return dataDir() / std::string(Prefs::PrefsFileName); }
    // The ASSERT leaves just this helper when the write fails: the test is marked failed, but the
    // calling body runs on.
    void WriteFile(const std::string& text) { ASSERT_TRUE(WriteFileAtomic(file(), text)); }
};

TEST_F(PrefsTest, ValuesKeepTheirTypeAndOtherTypesReadAsTheDefault) {
    EXPECT_EQ(Prefs::GetInt("none"), 0);
    EXPECT_EQ(Prefs::GetFloat("none"), 0.0f);
    EXPECT_EQ(Prefs::GetString("none"), "");
    EXPECT_FALSE(Prefs::HasKey("none"));

    Prefs::SetInt("i", 5);
    Prefs::SetFloat("f", 0.25f);
    Prefs::SetString("s", "text");
    EXPECT_EQ(Prefs::GetInt("i", 9), 5);
    // No conversion takes place between types. The int 5 read as a float gives the caller's 9.5,
    // not 5.0, so a default that differs from the stored value is needed to see it.
    EXPECT_EQ(Prefs::GetFloat("i", 9.5f), 9.5f);
    EXPECT_EQ(Prefs::GetString("i", "d"), "d");
    EXPECT_EQ(Prefs::GetFloat("f", 9.5f), 0.25f);
    EXPECT_EQ(Prefs::GetInt("f", 9), 9);
    EXPECT_EQ(Prefs::GetString("s", "d"), "text");
    EXPECT_EQ(Prefs::GetInt("s", 9), 9);

    Prefs::SetString("i", "now text"); // a new write replaces the type too
    EXPECT_EQ(Prefs::GetInt("i", 9), 9);
    EXPECT_EQ(Prefs::GetString("i"), "now text");
}

TEST_F(PrefsTest, DeleteKeyAndDeleteAll) {
    Prefs::SetInt("a", 1);
    Prefs::SetInt("b", 2);
    Prefs::DeleteKey("a");
    Prefs::DeleteKey("never there");
    EXPECT_FALSE(Prefs::HasKey("a"));
    EXPECT_TRUE(Prefs::HasKey("b"));
    Prefs::DeleteAll();
    EXPECT_FALSE(Prefs::HasKey("b"));
    // The restart saves and reloads, which shows that the deletion reached the stored state and
    // not just the map in memory.
    Restart({});
    EXPECT_FALSE(Prefs::HasKey("b"));
}

TEST_F(PrefsTest, EveryValueSurvivesAnEngineRestartSavedAtShutdown) {
    constexpr float inf = std::numeric_limits<float>::infinity();
    const std::string awkward = "宝贝 \"quoted\"\n\\ and \t tabs";
    Prefs::SetInt("min", std::numeric_limits<int>::min());
    Prefs::SetInt("max", std::numeric_limits<int>::max());
    // 0.1 has no exact binary form, and the check after the restart is for equality, so the text
    // in the file must carry enough digits to give back the same float.
    Prefs::SetFloat("tenth", 0.1f);
    Prefs::SetFloat("tiny", std::numeric_limits<float>::denorm_min());
    // JSON has no number literal for infinity or NaN, so these three need a form of their own in
    // the file to come back as floats.
    Prefs::SetFloat("inf", inf);
    Prefs::SetFloat("-inf", -inf);
    Prefs::SetFloat("nan", std::numeric_limits<float>::quiet_NaN());
    Prefs::SetString("empty", "");
    Prefs::SetString(awkward, awkward);
    EXPECT_FALSE(std::filesystem::exists(file())); // nothing is written until a save

    Restart({});
    EXPECT_EQ(Prefs::GetInt("min", 1), std::numeric_limits<int>::min());
    EXPECT_EQ(Prefs::GetInt("max"), std::numeric_limits<int>::max());
    EXPECT_EQ(Prefs::GetFloat("tenth"), 0.1f);
    EXPECT_EQ(Prefs::GetFloat("tiny"), std::numeric_limits<float>::denorm_min());
    EXPECT_EQ(Prefs::GetFloat("inf"), inf);
    EXPECT_EQ(Prefs::GetFloat("-inf"), -inf);
    // NaN compares unequal to itself, so EXPECT_EQ would fail here even for a correct value.
    EXPECT_TRUE(std::isnan(Prefs::GetFloat("nan")));
    EXPECT_TRUE(Prefs::HasKey("empty"));
    // The default "d" tells a stored empty string from a missing key, which would give "d".
    EXPECT_EQ(Prefs::GetString("empty", "d"), "");
    EXPECT_EQ(Prefs::GetString(awkward), awkward);
    EXPECT_TRUE(log_.Messages(LogType::Warning).empty());
    EXPECT_TRUE(log_.Messages(LogType::Error).empty());
}

TEST_F(PrefsTest, SaveWritesAtOnceAndTheFileIsReadOnFirstUse) {
    Prefs::SetInt("a", 1);
    ASSERT_TRUE(Prefs::Save());
    auto saved = ReadFile(file());
    ASSERT_TRUE(saved);
    EXPECT_NE(saved->find("\"a\""), std::string::npos) << *saved;

    // A file put there before the store is first used is what the store starts from.
    Restart({});
    // This must come after the restart, whose shutdown may save, and before the first Prefs call,
    // which loads the file. The text replaces the one holding "a", hence the last check below.
    WriteFile(R"({"hand": {"int": 42}, "half": {"float": 0.5}, "name": {"string": "Ann"}})");
    EXPECT_EQ(Prefs::GetInt("hand"), 42);
    EXPECT_EQ(Prefs::GetFloat("half"), 0.5f);
    EXPECT_EQ(Prefs::GetString("name"), "Ann");
    EXPECT_FALSE(Prefs::HasKey("a"));
}

// A launch that stores what the store already holds writes (and flushes) nothing; any change is saved.
TEST_F(PrefsTest, SettingTheValueAKeyHoldsLeavesTheFileAlone) {
    Prefs::SetInt("n", 0);
    Prefs::SetString("s", "x");
    ASSERT_TRUE(Prefs::Save());
    // Dating the file back an hour makes a rewrite visible whatever the resolution of the file
    // clock: a fresh write gets a time near now, which cannot equal this one.
    const auto saved = std::filesystem::last_write_time(file()) - std::chrono::hours(1);
    std::filesystem::last_write_time(file(), saved);
    Prefs::SetInt("n", 0);
    Prefs::SetString("s", "x");
    ASSERT_TRUE(Prefs::Save());
    EXPECT_EQ(std::filesystem::last_write_time(file()), saved);
    // What the file holds already, by whatever way, is not written again: after a restart too.
    const struct {
        const char* what;
        std::function<void()> change;
    } unchanged[] = {
        {"changed and changed back", [] { Prefs::SetInt("n", 7), Prefs::SetInt("n", 0); }},
        {"deleted and set again", [] { Prefs::DeleteKey("s"), Prefs::SetString("s", "x"); }},
        {"set again after a restart", [this] { Restart({}), Prefs::SetInt("n", 1), Prefs::SetInt("n", 0); }},
    };
    // The stamp is not reset between these cases, since none of them may write. The last one
    // includes a restart, so a shutdown with nothing changed must leave the file alone as well.
    for (const auto& c : unchanged) {
        c.change();
        ASSERT_TRUE(Prefs::Save()) << c.what;
        EXPECT_EQ(std::filesystem::last_write_time(file()), saved) << c.what;
    }

    const struct {
        const char* what;
        std::function<void()> change;
    } cases[] = {
        {"another value", [] { Prefs::SetInt("n", 1); }},
        {"another type", [] { Prefs::SetString("n", "1"); }},
        {"a new key holding the default", [] { Prefs::SetInt("m", 0); }},
    };
    // The cases build on each other: "n" goes from int 0 to int 1 and then to the string "1", and
    // "m" is new. Each save that works moves the file time on, so the old stamp is put back before
    // the next.
    for (const auto& c : cases) {
        std::filesystem::last_write_time(file(), saved);
        c.change();
        ASSERT_TRUE(Prefs::Save()) << c.what;
        EXPECT_NE(std::filesystem::last_write_time(file()), saved) << c.what;
    }
    Restart({});
    EXPECT_EQ(Prefs::GetString("n"), "1");
    // The default 5 proves that the 0 was stored: a missing key would read as 5.
    EXPECT_EQ(Prefs::GetInt("m", 5), 0);
}

TEST_F(PrefsTest, ACorruptFileStartsEmptyWithAWarningAndIsReplacedAtTheNextSave) {
    for (const char* text :
         {"", "{not json", "[1, 2]", R"({"a": 3})", R"({"a": {"int": "3"}})", R"({"a": {"int": 1, "float": 2}})",
          R"({"a": {"int": 9999999999}})", R"({"a": {"bool": true}})", R"({"a": {"float": null}})"}) {
        SCOPED_TRACE(text);
        // Each text needs a fresh engine, because the store loads the file once, at first use.
        // Writing after the restart also keeps a save at shutdown from replacing the text.
        Restart({});
        WriteFile(text);
        // Counted before the first Prefs call, which triggers the load. The sum below then allows
        // one warning per bad file: HasKey, coming second, must not load and warn again. In the
        // out-of-range text, 9999999999 is above the int maximum of 2147483647.
        std::size_t warnings = log_.Messages(LogType::Warning).size();
        EXPECT_EQ(Prefs::GetInt("a", 7), 7);
        EXPECT_FALSE(Prefs::HasKey("a"));
        EXPECT_EQ(log_.Messages(LogType::Warning).size(), warnings + 1);
    }
    // The store is still running on the last bad text here, so this save has to overwrite a file
    // it could not read.
    Prefs::SetInt("a", 1);
    EXPECT_TRUE(Prefs::Save());
    Restart({});
    EXPECT_EQ(Prefs::GetInt("a"), 1);
}

TEST_F(PrefsTest, AMissingFileStartsEmptyWithoutAWarning) {
    EXPECT_FALSE(Prefs::HasKey("a"));
    EXPECT_TRUE(log_.Messages(LogType::Warning).empty());
}

TEST_F(PrefsTest, ASaveThatFailsPartWayKeepsTheOldFileAndTheChangesPending) {
    Prefs::SetString("s", "old");
    ASSERT_TRUE(Prefs::Save());
    auto before = ReadFile(file());
    ASSERT_TRUE(before);

    const std::string big(100000, 'x');
    Prefs::SetString("s", big);
    {
        // The 100000-character value cannot fit in 4096 bytes, so the write breaks off part way.
        // The limit is confined to this block because the save at the restart below needs the full
        // size.
        FileSizeLimit limit(4096);
        EXPECT_FALSE(Prefs::Save());
    }
    EXPECT_TRUE(log_.Contains("Prefs: couldn't save"));
    EXPECT_EQ(ReadFile(file()), before);
    // Counts the entries of the data directory: the one expected is the preferences file itself.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dataDir()), std::filesystem::directory_iterator{}),
              1); // no temporary file left

    Restart({}); // the pending change is saved at shutdown
    EXPECT_EQ(Prefs::GetString("s"), big);
}

} // namespace
