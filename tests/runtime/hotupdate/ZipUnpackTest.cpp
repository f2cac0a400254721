/*
 * Tests UnpackZip and its worker form by writing real archives into a temporary folder, unpacking
 * them and looking at the files that result. What an archive's listing gives away is refused
 * before a file is written, while a fault met in an entry's data keeps the files already finished
 * and drops the entry at fault. The second fixture unpacks what the installed zip and Python tools
 * write and compares the result with the source files.
 */
#include "runtime/hotupdate/ZipUnpack.h"

#include "engine/core/SceneObject.h"
#include "runtime/transfer/OtherThread.h"
#include "tests/common/EngineFixture.h"
#include "tests/common/RealTimeWait.h"
#include "tests/common/SmallDisk.h"
#include "tests/runtime/hotupdate/ZipMaker.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>
#include <map>

using namespace resident;
using engine::LogType;
using testing_support::MakeZip;
using testing_support::ReadAll;
using testing_support::ZipEntry;
namespace fs = std::filesystem;

namespace {

class Host : public engine::Behaviour {};

class ZipUnpackTest : public testing_support::EngineTest {
protected:
    // The pack and the output folder sit side by side in root, so a file that escapes the output folder
    // lands where the test sees it.
    fs::path root() const { return dir_.path(); }
    fs::path pack() const { return root() / "pack.zip"; }
    fs::path out() const { return root() / "out"; }

    // Every file below root, as paths relative to it, the pack itself excluded.
    std::set<std::string> FilesUnderRoot() const {
        // Walking root rather than out() also works when no output folder was made, and the sorted
        // set makes comparisons independent of the order of the walk.
        std::set<std::string> files;
        for (const auto& e : fs::recursive_directory_iterator(root()))
            if (!e.is_directory() && e.path() != pack())
                files.insert(fs::relative(e.path(), root()).generic_string());
        return files;
    }
    bool Unpack(const ZipLimits& limits = {}) { return UnpackZip(pack().string(), out().string(), limits); }
    bool LoggedFailure() const {
        for (const auto& line : log_.Messages(LogType::Error))
            if (line.starts_with(kUnZipFailed))
                return true;
        return false;
    }

    testing_support::TempDir dir_;
};

TEST_F(ZipUnpackTest, UnpacksFilesAndFoldersWithoutMacResourceEntries) {
    const std::string big(5000, 'x'); // several rounds of the copy buffer
    MakeZip(pack(), {{"__MACOSX/"},
                     {"__MACOSX/mainapp/._comm.bndl", "resource fork"},
                     {"mainapp/"},
                     {"mainapp/empty/"},
                     {"mainapp/comm.bndl", big},
                     {"mainappraw/deep/a.png", "png"}, // no folder entries above it
                     {"top.txt", ""}});
    ASSERT_TRUE(Unpack());
    EXPECT_EQ(FilesUnderRoot(),
              (std::set<std::string>{"out/mainapp/comm.bndl", "out/mainappraw/deep/a.png", "out/top.txt"}));
    EXPECT_EQ(ReadAll(out() / "mainapp/comm.bndl"), big);
    EXPECT_EQ(ReadAll(out() / "mainappraw/deep/a.png"), "png");
    // FilesUnderRoot lists no folders, so the empty one needs its own check, as does a __MACOSX
    // folder left without files.
    EXPECT_TRUE(fs::is_directory(out() / "mainapp/empty"));
    EXPECT_FALSE(fs::exists(out() / "__MACOSX"));
    EXPECT_FALSE(LoggedFailure());

    // Unpacking again overwrites.
    MakeZip(pack(), {{"top.txt", "new"}});
    ASSERT_TRUE(Unpack());
    EXPECT_EQ(ReadAll(out() / "top.txt"), "new");
}

TEST_F(ZipUnpackTest, RefusesArchivesWithEntriesThatLeaveTheFolderOrAreLinks) {
    const std::string outside = (root() / "evil").string(); // an absolute name pointing next to the output
    // ok.txt comes first so that an unpacker judging entries one by one would already have written
    // it. In mainapp/../../evil the first .. only returns to the output folder and the second
    // leaves it. The backslash name must fail too, though on POSIX systems a backslash is an
    // ordinary character in a file name.
    const std::vector<std::vector<ZipEntry>> archives = {
        {{"ok.txt", "ok"}, {"../evil", "x"}},          {{"ok.txt", "ok"}, {"mainapp/../../evil", "x"}},
        {{"ok.txt", "ok"}, {"..\\evil", "x"}},         {{"ok.txt", "ok"}, {outside, "x"}},
        {{"ok.txt", "ok"}, {"link", "../evil", true}},
    };
    for (const auto& entries : archives) {
        MakeZip(pack(), entries);
        EXPECT_FALSE(Unpack()) << entries[1].name;
        EXPECT_TRUE(FilesUnderRoot().empty()) << entries[1].name; // judged before anything is written
        EXPECT_TRUE(LoggedFailure());
    }
}

// The entry's name is harmless here, so a check of names alone would pass it: out/mainapp already
// exists as a link, and opening the path would follow it into elsewhere.
TEST_F(ZipUnpackTest, DoesNotWriteThroughALinkOutOfTheFolder) {
    fs::create_directories(out());
    fs::create_directories(root() / "elsewhere");
    fs::create_directory_symlink(root() / "elsewhere", out() / "mainapp");
    MakeZip(pack(), {{"mainapp/comm.bndl", "x"}});
    EXPECT_FALSE(Unpack());
    EXPECT_TRUE(fs::is_empty(root() / "elsewhere"));
    EXPECT_TRUE(LoggedFailure());
}

TEST_F(ZipUnpackTest, StopsAtAnEntryThatInflatesBeyondItsStatedSize) {
    MakeZip(pack(), {{"first.txt", "first"}, {"bomb.bin", std::string(200000, '\0')}});
    // The data inflates to 200000 bytes but both headers now say 1000, so adding up stated sizes
    // reveals nothing and the excess shows only while inflating. By then first.txt is complete,
    // which is why it stays.
    testing_support::StateSize(pack(), "bomb.bin", 1000);
    EXPECT_FALSE(Unpack());
    EXPECT_EQ(FilesUnderRoot(), std::set<std::string>{"out/first.txt"}); // no partial bomb output
    EXPECT_TRUE(LoggedFailure());
}

TEST_F(ZipUnpackTest, RefusesArchivesThatUnpackToMoreThanTheLimit) {
    MakeZip(pack(), {{"a.bin", std::string(3000, 'a')}, {"b.bin", std::string(3000, 'b')}});
    // Either file alone fits in 5000 bytes, but the stated sizes add up to 6000, so the refusal
    // comes before a.bin is written. A limit of exactly 6000 is accepted.
    EXPECT_FALSE(Unpack({.maxTotalSize = 5000}));
    EXPECT_TRUE(FilesUnderRoot().empty());
    EXPECT_TRUE(LoggedFailure());
    EXPECT_TRUE(Unpack({.maxTotalSize = 6000}));
}

TEST_F(ZipUnpackTest, RefusesArchivesThatWouldLeaveLessThanTheMarginFree) {
    MakeZip(pack(), {{"a.bin", std::string(3000, 'a')}});
    // The largest 64-bit value also catches overflow: margin plus 3000 would wrap round to 2999,
    // which a disk easily has free.
    EXPECT_FALSE(Unpack({.minFreeDisk = std::numeric_limits<std::uint64_t>::max()}));
    EXPECT_TRUE(FilesUnderRoot().empty());
    EXPECT_TRUE(LoggedFailure());
    EXPECT_TRUE(Unpack({.minFreeDisk = 0}));
}

TEST_F(ZipUnpackTest, StopsBeforeTheDisksFreeSpaceFallsBelowTheMargin) {
    // Of the 8 MiB, about 2 would be left after 6 MiB of files, below the 4 MiB margin. The stated
    // 1500 bytes give no hint of that, so the free space has to be looked at again during the
    // unpacking.
    testing_support::SmallDisk disk(8u << 20);
    if (!disk.mounted())
        GTEST_SKIP() << disk.why();
    // Each one-byte file takes a whole block: the stated 1500 bytes take about 6 MiB on the disk.
    std::vector<ZipEntry> entries;
    for (int i = 0; i < 1500; ++i)
        entries.push_back({"f" + std::to_string(i), "x"});
    MakeZip(pack(), entries);
    const fs::path target = disk.path() / "out";
    constexpr std::uint64_t kMargin = 4u << 20;
    EXPECT_FALSE(UnpackZip(pack().string(), target.string(), {.minFreeDisk = kMargin}));
    EXPECT_TRUE(LoggedFailure());
    EXPECT_GE(disk.Free(), kMargin);
    std::size_t written = 0;
    for (const auto& file : fs::directory_iterator(target)) {
        EXPECT_EQ(ReadAll(file.path()), "x") << file.path(); // nothing half-written
        ++written;
    }
    EXPECT_GT(written, 0u);
    EXPECT_LT(written, entries.size());
}

TEST_F(ZipUnpackTest, MissingTruncatedAndDamagedArchivesFail) {
    EXPECT_FALSE(Unpack()); // no archive
    EXPECT_TRUE(LoggedFailure());

    const std::string second(4000, 'S');
    // Stored entries put their bytes into the archive unchanged, which lets the find below locate
    // the 4000 S bytes.
    MakeZip(pack(), {{"first.txt", "first", false, true}, {"second.txt", second, false, true}});
    const std::string whole = ReadAll(pack());
    // A zip keeps its central directory at the end, so the first half of the file has lost the
    // list of entries and nothing can be unpacked.
    testing_support::WriteAll(pack(), whole.substr(0, whole.size() / 2));
    EXPECT_FALSE(Unpack());
    EXPECT_TRUE(FilesUnderRoot().empty());

    // A damaged byte in the second entry's data: the first stays, the second leaves nothing behind.
    std::string damaged = whole;
    // Offset 100 falls inside the data and the length stays 4000, so only the entry's checksum
    // gives the change away, once the whole entry has been read.
    damaged[damaged.find(second) + 100] = 'X';
    testing_support::WriteAll(pack(), damaged);
    EXPECT_FALSE(Unpack());
    EXPECT_EQ(FilesUnderRoot(), std::set<std::string>{"out/first.txt"});
}

TEST_F(ZipUnpackTest, OnAWorkerTheRoutineEndsWithTheResultAndAFailedPackIsDeleted) {
    auto* host = engine::SceneObject::Create("Host")->AddComponent<Host>();
    struct Outcome {
        bool called = false, ok = false, onMain = false;
    };
    // Starts one unpack and runs frames until the callback has reported. The callback writes to a
    // local of this lambda through a reference, so the wait has to come before the return.
    auto run = [&] {
        Outcome outcome;
        const auto startFrame = eng().GetTime().frameCount;
        host->StartRoutine(UnpackZipOnWorker(pack().string(), out().string(), {}, [&](bool ok) {
            outcome = {true, ok, eng().IsMainThread()};
        }));
        EXPECT_FALSE(outcome.called); // never inside the starting frame
        EXPECT_TRUE(testing_support::RunUntilReal(eng(), [&] { return outcome.called; }));
        EXPECT_GT(eng().GetTime().frameCount, startFrame);
        return outcome;
    };

    MakeZip(pack(), {{"mainapp/comm.bndl", "bundle"}});
    auto outcome = run();
    EXPECT_TRUE(outcome.ok);
    EXPECT_TRUE(outcome.onMain);
    EXPECT_EQ(ReadAll(out() / "mainapp/comm.bndl"), "bundle");
    EXPECT_TRUE(fs::exists(pack())); // the caller deletes a pack it has unpacked

    // Replaces the good pack. The bundle from the first run is still in out(), so the escaped file
    // is looked for by name.
    MakeZip(pack(), {{"../evil", "x"}});
    outcome = run();
    EXPECT_FALSE(outcome.ok);
    EXPECT_FALSE(fs::exists(pack()));
    EXPECT_FALSE(fs::exists(root() / "evil"));
}

TEST_F(ZipUnpackTest, StoppingTheRoutineLeavesTheWorkerToFinish) {
    MakeZip(pack(), {{"a.bin", std::string(1 << 20, 'a')}});
    auto* object = engine::SceneObject::Create("Host");
    bool called = false;
    // No frame runs between the start and the destruction, so the worker has to be started by
    // StartRoutine itself for a.bin to appear.
    object->AddComponent<Host>()->StartRoutine(
        UnpackZipOnWorker(pack().string(), out().string(), {}, [&](bool) { called = true; }));
    engine::Object::DestroyImmediate(object);
    ASSERT_TRUE(testing_support::RunUntilReal(eng(), [] { return OtherThread::RunningCount() == 0; }));
    // Two more frames give a late callback the chance to arrive before called is checked.
    eng().RunFrames(2);
    EXPECT_FALSE(called);
    EXPECT_EQ(fs::file_size(out() / "a.bin"), 1u << 20);
}

} // namespace

// Archives as studios make them: the system's zip tool in its normal, data-descriptor (-fd), zip64 (-fz) and
// streaming (to a pipe) modes, and Python's zipfile, with stored and deflated entries, folder entries, an empty file
// and a 2 MiB one (several rounds of the copy buffer).
class StandardArchiveTest : public testing_support::EngineTest {
protected:
    StandardArchiveTest() {
        Put("mainapp/comm.bndl", std::string(2 << 20, 'c'));
        Put("mainapp/empty.txt", "");
        Put("mainappraw/deep/a.png", "\x89PNG not really");
        Put("bytes/HotLogic.dll.bytes", "module");
    }
    // Records the file in files_ under the same relative path, with forward slashes, that
    // generic_string yields after unpacking, so the two maps compare directly.
    void Put(const std::string& path, const std::string& bytes) {
        fs::create_directories((source() / path).parent_path());
        testing_support::WriteAll(source() / path, bytes);
        files_[path] = bytes;
    }
    fs::path source() const { return dir_.path() / "source"; }
    fs::path out() const { return dir_.path() / "out"; }
    static bool Run(const std::string& command) { return std::system(command.c_str()) == 0; }

    testing_support::TempDir dir_;
    std::map<std::string, std::string> files_;
};

TEST_F(StandardArchiveTest, EveryArchiveTheStandardToolsWriteUnpacksToTheSameFiles) {
    if (!Run("command -v zip >/dev/null && command -v python3 >/dev/null"))
        GTEST_SKIP() << "zip or python3 is not installed (scripts/bootstrap)";
    const fs::path pack = dir_.path() / "pack.zip";
    const std::string in = "cd '" + source().string() + "' && ", to = " '" + pack.string() + "'";
    // The shell sees the script inside double quotes, so the Python code uses single quotes only.
    // The pack's path follows as sys.argv[1].
    const std::string python = "python3 -c \"import os, sys, zipfile\n"
                               "z = zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED)\n"
                               "for d, dirs, files in sorted(os.walk('.')):\n"
                               "    if d != '.': z.write(d)\n"
                               "    for f in sorted(files):\n"
                               "        stored = zipfile.ZIP_STORED if f.endswith('.png') else zipfile.ZIP_DEFLATED\n"
                               "        z.write(os.path.join(d, f), compress_type=stored)\n"
                               "z.close()\"";
    const struct {
        const char* tool;
        std::string command;
    } tools[] = {
        {"zip", in + "zip -q -r" + to + " ."},
        {"zip -fd", in + "zip -q -r -fd" + to + " ."},
        {"zip -0 (stored)", in + "zip -q -r -0" + to + " ."},
        {"zip -fz (zip64)", in + "zip -q -r -fz" + to + " ."},
        {"zip to a pipe", in + "zip -q -r - . >" + to},
        {"python zipfile", in + python + to},
    };
    for (const auto& t : tools) {
        // zip adds to an archive that already exists, and files left in out() could hide ones the
        // next archive failed to deliver, so both go before each tool runs.
        fs::remove(pack);
        fs::remove_all(out());
        ASSERT_TRUE(Run(t.command)) << t.tool;
        ASSERT_TRUE(UnpackZip(pack.string(), out().string())) << t.tool;
        std::map<std::string, std::string> unpacked;
        for (const auto& e : fs::recursive_directory_iterator(out()))
            if (e.is_regular_file())
                unpacked[fs::relative(e.path(), out()).generic_string()] = ReadAll(e.path());
        EXPECT_EQ(unpacked, files_) << t.tool;
    }
}
