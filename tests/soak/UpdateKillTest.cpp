// A device killed at any moment of a main-app update: once the next launch's update has ended, every file
// the installed version file lists has the listed digest, the installed version file is the server's, and
// the preferences still read.
#include "engine/core/Engine.h"
#include "engine/io/Prefs.h"
#include "runtime/hotupdate/VersionFile.h"
#include "tests/common/ContentSite.h"
#include "tests/soak/ChildProcess.h"
#include "tests/soak/InstalledFiles.h"
#include "tools/packer/Publisher.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

namespace fs = std::filesystem;
using testing_support::ContentSite;
using testing_support::PatternBytes;
using testing_support::TempDir;
using testing_support::WriteFile;

constexpr int kVersions = 3;
constexpr int kFiles = 160;
constexpr int kKilledRuns = 40;
constexpr double kMostSecondsPerRun = 60;

// The main app in versions 1 to 3 on a content server: a third of its files change in every version, a
// third only in version 2, the rest only in version 3, and a few are listed only from version 2 on.
class UpdateKillSoak : public ::testing::Test {
protected:
    UpdateKillSoak() {
        for (int version = 1; version <= kVersions; ++version)
            Publish(version);
    }

    void Publish(int version) {
        const fs::path source = dir_.path() / ("source" + std::to_string(version));
        WriteFile(source / "content.json",
                  R"({"platform": "android", "channel": "production", "mainapp": {"version": )" +
                      std::to_string(version) + "}}");
        for (int i = 0; i < kFiles; ++i) {
            if (i % 40 == 0 && version == 1)
                continue;
            const char* folder = i % 8 == 0 ? "raw" : (i == 1 ? "bytes" : "bundles");
            const int revision = version / (1 + i % 3);
            const std::size_t size = 1024 + static_cast<std::size_t>(i * 977) % 45000;
            WriteFile(source / "mainapp" / folder / ("f" + std::to_string(i) + ".bndl"),
                      PatternBytes(size, static_cast<std::uint32_t>(i * 31 + revision)));
        }
        std::string error;
        auto content = packer::LoadContent(source, {}, &error);
        ASSERT_TRUE(content) << error;
        const auto published = packer::Publish(*content, site_.root());
        ASSERT_TRUE(published.ok) << published.error;
    }

    std::vector<std::string> Child(int version) const {
        return {SOAK_UPDATE_CHILD, data_.string(), site_.Url("/"), std::to_string(version)};
    }
    resident::InstalledList ServerVersionFile(int version) const {
        return resident::ReadInstalledList(
            (site_.root() / "android" / "production" / std::to_string(version) / "mainapp.txt").string());
    }

    soak::ChildRun Run(int version, double killAfter, const std::string& what) {
        std::ofstream(log_, std::ios::app)
            << "---- " << what << ": version " << version << ", kill after " << killAfter << " s\n";
        return soak::RunAndKillAfter(Child(version), killAfter, log_);
    }

    // What a kill left behind: fetched files not yet put in place, and whether installed files differ from the
    // installed version file (a kill may come before the data directory is made).
    struct DiskState {
        int pending = 0;
        bool mixed = false;
    };
    DiskState State() const {
        DiskState state;
        std::error_code ec;
        for (const auto& entry : fs::recursive_directory_iterator(data_, ec))
            state.pending += entry.path().string().ends_with(resident::kPendingSuffix);
        state.mixed = !soak::FilesDifferingFromVersionFile(data_, "mainapp").empty();
        return state;
    }

    // What an update that ran to its end must leave.
    void ExpectInstalled(int version, const std::string& after) {
        EXPECT_EQ(soak::FilesDifferingFromVersionFile(data_, "mainapp"), std::vector<std::string>{}) << after;
        EXPECT_EQ(resident::ReadInstalledList((data_ / "mainapp.txt").string()), ServerVersionFile(version)) << after;
    }

    TempDir dir_;
    ContentSite site_;
    fs::path data_ = dir_.path() / "data";
    fs::path log_ = dir_.path() / "child.log";
};

TEST_F(UpdateKillSoak, KilledAtRandomTheNextUpdateLeavesEveryInstalledFileMatchingTheVersionFile) {
    soak::KillSchedule schedule(soak::KillSchedule::SeedFromEnvironment());

    // A whole update from nothing, to learn how long one takes here: the kill moments fall within that.
    const auto whole = Run(kVersions, kMostSecondsPerRun, "whole update");
    ASSERT_FALSE(whole.killed) << soak::OutputTail(log_);
    ASSERT_EQ(whole.status, 0) << soak::OutputTail(log_);
    ExpectInstalled(kVersions, "the whole update");
    fs::remove_all(data_);
    const double window = 1.2 * whole.seconds;

    // How often a kill cut the downloads (more fetched files wait than before) or the putting in place (installed
    // files differ from the version file, where none did before).
    int killed = 0, cutDownloads = 0, cutInstalls = 0;
    DiskState before;
    for (int run = 0; run < kKilledRuns; ++run) {
        const int version = 1 + static_cast<int>(schedule.NextIndex(kVersions));
        const std::string what = "run " + std::to_string(run);
        const auto result = Run(version, schedule.NextDelay(window), what);
        const DiskState after = State();
        if (result.killed) {
            ++killed;
            cutDownloads += after.pending > before.pending;
            cutInstalls += after.mixed && !before.mixed;
            before = after;
            continue;
        }
        before = after;
        // It ended before its kill moment: it must have left a whole install.
        ASSERT_EQ(result.status, 0) << what << "\n" << soak::OutputTail(log_);
        ExpectInstalled(version, what);
    }

    const int version = 1 + static_cast<int>(schedule.NextIndex(kVersions));
    const auto last = Run(version, kMostSecondsPerRun, "last run");
    ASSERT_FALSE(last.killed) << soak::OutputTail(log_);
    ASSERT_EQ(last.status, 0) << soak::OutputTail(log_);
    ExpectInstalled(version, "the last run");
    std::printf("%d of %d runs killed within %.0f ms (a whole update took %.0f ms); %d kills cut the downloads, %d "
                "the putting in place\n",
                killed, kKilledRuns, 1e3 * window, 1e3 * whole.seconds, cutDownloads, cutInstalls);

    engine::EngineSettings settings;
    settings.virtualTime = true;
    settings.app.persistentDataPath = data_;
    engine::Engine reader(std::move(settings));
    EXPECT_EQ(engine::Prefs::GetString("mainapptxt"), "success") << "the preferences file no longer reads";
}

} // namespace
