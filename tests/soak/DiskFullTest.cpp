// The real player with its persistent data directory on a small disk that fills up during the first-run
// extraction and during the update's downloads: the launch reports the failure and goes on with the content
// it had, nothing is left half-installed, and once there is room again the next launch finishes the job.
#include "engine/io/Files.h"
#include "runtime/hotupdate/VersionFile.h"
#include "runtime/platform/Util.h"
#include "tests/common/ContentSite.h"
#include "tests/common/SmallDisk.h"
#include "tests/soak/ChildProcess.h"
#include "tests/soak/InstalledFiles.h"
#include "tests/soak/SamplePlayer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <memory>

namespace {

namespace fs = std::filesystem;
using testing::Contains;
using testing::Pair;

constexpr std::uint64_t kKiB = 1024;
// Room enough for every unpack to keep the unpack margin free.
constexpr std::uint64_t kRoomyDisk = 96 * kKiB * kKiB;
constexpr const char* kLoadingFinish = "resource_loading_finish";

class DiskFullSoak : public ::testing::Test {
protected:
    // A disk of that size, skipping the test where none can be mounted.
    bool Mount(std::uint64_t bytes) {
        disk_ = std::make_unique<testing_support::SmallDisk>(bytes);
        return disk_->mounted();
    }
    fs::path data() const { return disk_->path() / "data"; }

    // One launch; the player gives up (status 1) when it has not handed over after maxSeconds.
    soak::ChildRun Launch(const std::string& serverAddress, bool internet = true, double maxSeconds = 60) {
        soak::WriteSampleSettings(settings_, serverAddress, internet);
        std::ofstream(log_, std::ios::app) << "---- launch\n";
        return soak::RunAndKillAfter(soak::SamplePlayerCommand(data(), settings_, maxSeconds), maxSeconds + 30, log_);
    }
    bool Logged(const std::string& text) const {
        return engine::ReadFile(log_).value_or("").find(text) != std::string::npos;
    }
    resident::InstalledList Installed(const std::string& app = "mainapp") const {
        return resident::ReadInstalledList((data() / (app + ".txt")).string());
    }
    static resident::InstalledList ServerVersionFile(const fs::path& tree, int version) {
        return resident::ReadInstalledList(
            (tree / "android/production" / std::to_string(version) / "mainapp.txt").string());
    }

    testing_support::TempDir dir_;
    fs::path settings_ = dir_.path() / "settings.json";
    fs::path log_ = dir_.path() / "player.log";
    std::unique_ptr<testing_support::SmallDisk> disk_;
};

// A fresh device with room for the copy of the largest built-in pack but not for what it unpacks to: the
// packs do not unpack, the update that follows fails for want of room, and with no next page the launch page
// stays. Whatever version file could be written lists only the files in place, none claims the sub-app; once
// there is room, the next launch finishes the job (extracting again when the full disk kept the preferences
// from being saved).
TEST_F(DiskFullSoak, AFirstRunExtractionOnAFullDiskIsFinishedByTheNextLaunch) {
    const auto pack = fs::file_size(soak::SamplePackage() / "StreamingAssets" / "bytes.zip");
    if (!Mount(pack + 128 * kKiB))
        GTEST_SKIP() << disk_->why();
    content_server::ContentServer server(soak::SampleServer());

    // Nothing to hand over to: the launch page stays, and the player says the next page cannot be built.
    const auto full = Launch(server.address(), true, 3);
    ASSERT_EQ(full.status, 4) << soak::OutputTail(log_);
    EXPECT_TRUE(Logged("HotUpdateAndDownload>>> UnZip failed: ")) << soak::OutputTail(log_);
    EXPECT_TRUE(Logged("MainAppLauch 更新失败")) << soak::OutputTail(log_);
    EXPECT_THAT(soak::LastEvent(data(), kLoadingFinish), Contains(Pair("update_status", "failed")));
    EXPECT_TRUE(Logged("HotUpdateAndDownload>>> built-in packs that did not unpack")) << soak::OutputTail(log_);
    EXPECT_EQ(soak::DataDirFaults(data()), std::vector<std::string>{});
    EXPECT_FALSE(fs::exists(data() / "room1.txt")) << "a version file over a sub-app that did not unpack";

    ASSERT_TRUE(disk_->Resize(kRoomyDisk));
    const auto roomy = Launch(server.address());
    ASSERT_EQ(roomy.status, 0) << soak::OutputTail(log_);
    EXPECT_TRUE(Logged(soak::GameLogicRan(2)));
    EXPECT_EQ(soak::DataDirFaults(data()), std::vector<std::string>{});
    EXPECT_EQ(Installed(), ServerVersionFile(soak::SampleServer(), 2));
    EXPECT_TRUE(fs::exists(data() / "room1" / "room1_scene.bndl"));
}

// A device at version 1 whose disk fills up while the update to version 2 downloads a file larger than the
// room left: the update fails, the launch hands over to version 1's game logic with version 1's files intact;
// once there is room the next launch updates.
TEST_F(DiskFullSoak, AnUpdateThatFillsTheDiskFailsAndTheGameRunsOnThePreviousContent) {
    if (!Mount(kRoomyDisk))
        GTEST_SKIP() << disk_->why();
    // The sample's server tree, whose version 2 adds a file of a MiB.
    const fs::path tree = dir_.path() / "server";
    fs::copy(soak::SampleServer(), tree, fs::copy_options::recursive);
    const std::string big = testing_support::PatternBytes(1024 * kKiB, 9);
    const fs::path version2 = tree / "android/production/2";
    testing_support::WriteFile(version2 / "mainappraw/big.bin", big);
    std::ofstream(version2 / "mainapp.txt", std::ios::app)
        << "mainappraw/big.bin|" << resident::Util::md5file((version2 / "mainappraw/big.bin").string()) << "\n";
    content_server::ContentServer server(tree);

    ASSERT_EQ(Launch(server.address(), false).status, 0) << soak::OutputTail(log_);
    const auto version1 = Installed();
    ASSERT_EQ(version1, ServerVersionFile(tree, 1));
    const std::uint64_t used = kRoomyDisk - disk_->Free();
    ASSERT_TRUE(disk_->Resize(used + 256 * kKiB));

    const auto full = Launch(server.address());
    ASSERT_EQ(full.status, 0) << soak::OutputTail(log_);
    EXPECT_TRUE(Logged(soak::GameLogicRan(1))) << soak::OutputTail(log_);
    EXPECT_TRUE(Logged("MainAppLauch 更新失败"));
    EXPECT_THAT(soak::LastEvent(data(), kLoadingFinish), Contains(Pair("update_status", "failed")));
    EXPECT_EQ(soak::DataDirFaults(data()), std::vector<std::string>{});
    EXPECT_EQ(Installed(), version1);

    ASSERT_TRUE(disk_->Resize(kRoomyDisk));
    ASSERT_EQ(Launch(server.address()).status, 0) << soak::OutputTail(log_);
    EXPECT_TRUE(Logged(soak::GameLogicRan(2)));
    EXPECT_EQ(soak::DataDirFaults(data()), std::vector<std::string>{});
    EXPECT_EQ(Installed(), ServerVersionFile(tree, 2));
}

} // namespace
