/*
 * Checks the file helpers on real files in a temporary folder. A replacing write must leave either
 * the whole new content or the whole old one, a new file must never take the place of an existing
 * one, and failures must give a reason. Names lists the folder afterwards so that leftover files
 * show up, and FileSizeLimit makes a write fail after it has begun.
 */
#include "engine/io/Files.h"
#include "tests/common/EngineFixture.h"
#include "tests/engine/io/FileSizeLimit.h"

#include <gtest/gtest.h>

#include <set>

using namespace engine;
using testing_support::FileSizeLimit;
using testing_support::TempDir;

namespace {

std::set<std::string> Names(const std::filesystem::path& dir) {
    std::set<std::string> names;
    for (auto& entry : std::filesystem::directory_iterator(dir))
        names.insert(entry.path().filename().string());
    return names;
}

TEST(FilesTest, WriteReplacesTheWholeFileAndLeavesNoTemporaryFile) {
    TempDir dir;
    auto file = dir.path() / "f.bin";
    ASSERT_TRUE(WriteFileAtomic(file, "a much longer first version"));
    // Flushing less changes what a power loss may leave, never what the file holds afterwards.
    for (const auto flush : {Flush::Durable, Flush::ContentOnly, Flush::Unflushed}) {
        // The explicit length of 10 keeps the zero byte and what follows it; without it the string
        // would end at "new". The number added makes each round's content different.
        const std::string bytes = std::string("new\0bytes\n", 10) + std::to_string(static_cast<int>(flush));
        std::string error;
        ASSERT_TRUE(WriteFileAtomic(file, bytes, &error, flush)) << error;
        EXPECT_EQ(ReadFile(file), bytes);
        EXPECT_EQ(Names(dir.path()), std::set<std::string>{"f.bin"});
    }
}

TEST(FilesTest, WriteFailingPartWayLeavesTheOldFileAndNoTemporaryFile) {
    TempDir dir;
    auto file = dir.path() / "f.txt";
    ASSERT_TRUE(WriteFileAtomic(file, "old"));
    std::string error;
    {
        // The limit ends with this block, before the checks that follow. Of the 65536 bytes only
        // the first 1024 fit.
        FileSizeLimit limit(1024);
        EXPECT_FALSE(WriteFileAtomic(file, std::string(64 * 1024, 'x'), &error));
    }
    EXPECT_NE(error.find("can't write"), std::string::npos) << error;
    EXPECT_EQ(ReadFile(file), "old");
    EXPECT_EQ(Names(dir.path()), std::set<std::string>{"f.txt"});
}

TEST(FilesTest, NewFileHasItsPermissionsAndNeverReplacesOne) {
    TempDir dir;
    const auto file = dir.path() / "private.key";
    std::string error;
    ASSERT_TRUE(WriteNewFile(file, "secret", 0600, &error)) << error;
    EXPECT_EQ(ReadFile(file), "secret");
    // Compared for equality, so any right given to the group or to others fails too.
    EXPECT_EQ(std::filesystem::status(file).permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

    EXPECT_FALSE(WriteNewFile(file, "other", 0600, &error));
    EXPECT_NE(error.find("can't create"), std::string::npos) << error;
    EXPECT_EQ(ReadFile(file), "secret");

    {
        FileSizeLimit limit(1024);
        EXPECT_FALSE(WriteNewFile(dir.path() / "big", std::string(64 * 1024, 'x'), 0600, &error));
    }
    EXPECT_EQ(Names(dir.path()), std::set<std::string>{"private.key"}); // the failed one is gone
}

TEST(FilesTest, FailuresAnswerNothingWithAReason) {
    TempDir dir;
    std::string error;
    EXPECT_FALSE(WriteFileAtomic(dir.path() / "missing" / "f.txt", "x", &error));
    EXPECT_NE(error.find("missing"), std::string::npos) << error;

    // Cleared so that the previous failure's text can't satisfy the next check.
    error.clear();
    EXPECT_EQ(ReadFile(dir.path() / "absent.txt", &error), std::nullopt);
    EXPECT_NE(error.find("absent.txt"), std::string::npos) << error;
    EXPECT_EQ(ReadFile(dir.path()), std::nullopt); // a directory is not a file
}

} // namespace
