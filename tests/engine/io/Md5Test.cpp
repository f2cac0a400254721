#include "engine/io/Md5.h"
#include "engine/io/Md5Files.h"
#include "engine/io/UniqueFd.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <unistd.h>

namespace {

struct Vector {
    std::string bytes;
    std::string hex;
};

// RFC 1321's test suite, plus a text longer than one 64-byte block.
const Vector kVectors[] = {
    {"", "d41d8cd98f00b204e9800998ecf8427e"},
    {"abc", "900150983cd24fb0d6963f7d28e17f72"},
    {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "57edf4a22be3c955ac49da2e2107b67a"},
};

TEST(Md5Test, WholeIncrementalAndFileDigestsAgreeWithTheReferenceVectors) {
    for (const auto& v : kVectors) {
        EXPECT_EQ(engine::Md5Hex(v.bytes), v.hex) << v.bytes;

        engine::Md5 digest;
        for (std::size_t i = 0; i < v.bytes.size(); i += 7)
            digest.Update(std::string_view(v.bytes).substr(i, 7));
        EXPECT_EQ(digest.Finish(), v.hex) << v.bytes;
        // Finish starts over: the same object digests the next text from nothing.
        digest.Update(v.bytes);
        EXPECT_EQ(digest.Finish(), v.hex) << v.bytes;

        char path[] = "/tmp/md5test.XXXXXX";
        engine::UniqueFd fd(::mkstemp(path));
        ASSERT_TRUE(fd);
        ::unlink(path);
        ASSERT_EQ(::write(fd.get(), v.bytes.data(), v.bytes.size()), static_cast<ssize_t>(v.bytes.size()));
        ASSERT_EQ(::lseek(fd.get(), 0, SEEK_SET), 0);
        EXPECT_EQ(engine::Md5OfFd(fd.get()).value_or("failed"), v.hex) << v.bytes;
    }
}

TEST(Md5Test, AFileThatCannotBeReadGivesNoDigestAndTheReason) {
    const engine::UniqueFd directory(::open("/tmp", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(directory);
    std::string error;
    EXPECT_FALSE(engine::Md5OfFd(directory.get(), &error));
    EXPECT_FALSE(error.empty());
}

// Files digested side by side: every length around the block and padding boundaries and the lanes' buffer
// size, files that end while others go on, more files than lanes, and paths that cannot be read.
TEST(Md5Test, ManyFilesAtOnceGetTheDigestsOfEachAlone) {
    char made[] = "/tmp/md5files.XXXXXX";
    ASSERT_TRUE(::mkdtemp(made));
    const std::filesystem::path dir(made);
    std::mt19937 random(7);
    std::vector<std::string> paths, expected;
    for (const std::size_t size :
         {0, 1, 55, 56, 57, 63, 64, 65, 119, 120, 127, 128, 1000, 32767, 32768, 32769, 102407, 300000, 3, 64 * 1024}) {
        std::string bytes(size, '\0');
        for (auto& byte : bytes)
            byte = static_cast<char>(random());
        paths.push_back((dir / ("f" + std::to_string(paths.size()))).string());
        std::ofstream(paths.back(), std::ios::binary) << bytes;
        expected.push_back(engine::Md5Hex(bytes));
    }
    paths.insert(paths.begin() + 5, (dir / "missing").string());
    expected.insert(expected.begin() + 5, "");
    paths.insert(paths.begin() + 11, dir.string()); // a folder opens, but does not read
    expected.insert(expected.begin() + 11, "");

    for (const std::size_t count : {std::size_t{0}, std::size_t{1}, std::size_t{8}, std::size_t{9}, paths.size()}) {
        const std::vector<std::string> some(paths.begin(), paths.begin() + static_cast<std::ptrdiff_t>(count));
        const std::vector<std::string> want(expected.begin(), expected.begin() + static_cast<std::ptrdiff_t>(count));
        EXPECT_EQ(engine::Md5OfFiles(some), want) << count << " files";
    }
    std::filesystem::remove_all(dir);
}

TEST(UniqueFdTest, TheDescriptorIsClosedOnceByWhicheverOwnerHoldsItLast) {
    int raw = -1;
    {
        engine::UniqueFd first(::open("/dev/null", O_RDONLY | O_CLOEXEC));
        raw = first.get();
        ASSERT_GE(raw, 0);
        engine::UniqueFd second = std::move(first);
        EXPECT_FALSE(first);
        EXPECT_EQ(second.get(), raw);
        EXPECT_NE(::fcntl(raw, F_GETFD), -1); // the move closed nothing
    }
    EXPECT_EQ(::fcntl(raw, F_GETFD), -1); // closed with its last owner
    engine::UniqueFd none;
    EXPECT_FALSE(none.Close());
}

} // namespace
