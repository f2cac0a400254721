// A device killed at any moment of a main-app update: during the downloads, during the renames, during the
// journal's write and removal; sometimes losing power as well, so that a staged file comes back short; and
// sometimes told that the version it runs failed to start, then killed while it rolls back to the version it
// kept. What the next launch finds, once it has finished (or undone) any install a journal names and any
// rollback, is exactly one version: every file the installed version file lists has the listed digest. Once
// the next update has ended, the installed version file is the server's, nothing of the install is left over,
// and the preferences still read.
#include "engine/core/Engine.h"
#include "engine/io/Prefs.h"
#include "runtime/hotupdate/BootHealth.h"
#include "runtime/hotupdate/InstallJournal.h"
#include "runtime/hotupdate/Ownership.h"
#include "runtime/hotupdate/VersionFile.h"
#include "tests/common/ContentSite.h"
#include "tests/soak/ChildProcess.h"
#include "tests/soak/InstalledFiles.h"
#include "tools/packer/Publisher.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using testing_support::ContentSite;
using testing_support::PatternBytes;
using testing_support::TempDir;
using testing_support::WriteFile;

constexpr int kVersions = 3;
constexpr int kFiles = 160;
constexpr int kFullKills = 100;
constexpr int kMostRuns = 600;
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
    // A launch that only does what every launch does first (the repairs and a rollback).
    soak::ChildRun Repair(double killAfter, const std::string& what) {
        std::ofstream(log_, std::ios::app) << "---- " << what << ": repair, kill after " << killAfter << " s\n";
        auto command = Child(1);
        command.back() = "repair";
        return soak::RunAndKillAfter(command, killAfter, log_);
    }

    // What a power loss adds to a kill during an install: a staged file the journal has still to put in place,
    // which had not reached the disk, comes back short. False when no such file is left to shorten: the
    // staging folder may also hold files an earlier, killed download fetched for paths this install does not
    // list, which no install reads.
    bool ShortenAStagedFile(soak::KillSchedule& schedule) const {
        const resident::Staging staging{data_.string(), "mainapp"};
        const std::string journal = testing_support::ReadFile(staging.Journal());
        std::vector<fs::path> staged;
        std::error_code ec;
        std::istringstream lines(journal);
        for (std::string line; std::getline(lines, line) && !line.empty();)
            if (const fs::path file = staging.File(line.substr(std::min<std::size_t>(2, line.size())));
                (line.starts_with("= ") || line.starts_with("+ ")) && fs::file_size(file, ec) > 0 && !ec)
                staged.push_back(file);
        if (staged.empty())
            return false;
        const fs::path file = staged[schedule.NextIndex(staged.size())];
        fs::resize_file(file, fs::file_size(file, ec) / 2, ec);
        return !ec;
    }

    // What a kill left behind: fetched files waiting in the staging folder, and whether it stopped an install
    // under way (a journal names it).
    struct DiskState {
        int staged = 0;
        bool journal = false;
    };
    DiskState State() const {
        DiskState state;
        std::error_code ec;
        for (const auto& entry : fs::recursive_directory_iterator(data_ / resident::kStagingFolder, ec))
            state.staged += entry.is_regular_file(ec);
        state.journal = !resident::AppsWithJournal(data_.string()).empty();
        return state;
    }
    // A version other than the installed one, so that every run updates something.
    int OtherVersion(soak::KillSchedule& schedule) const {
        const auto installed = resident::ReadInstalledList((data_ / "mainapp.txt").string());
        for (;;) {
            const int version = 1 + static_cast<int>(schedule.NextIndex(kVersions));
            if (installed != ServerVersionFile(version))
                return version;
        }
    }
    // What the next launch does first: it finishes the install a journal names, or undoes it when a staged
    // file came back damaged.
    void FinishAsTheNextLaunchWould(bool damaged, const std::string& what) {
        for (const auto& app : resident::AppsWithJournal(data_.string())) {
            std::string error;
            EXPECT_EQ(resident::FinishInstall({data_.string(), app}, &error), !damaged) << what << ": " << error;
        }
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
    const int wanted = soak::KillSchedule::KillsFromEnvironment(kFullKills);

    // A whole update from nothing, to learn how long one takes here: the kill moments fall within that.
    const auto whole = Run(kVersions, kMostSecondsPerRun, "whole update");
    ASSERT_FALSE(whole.killed) << soak::OutputTail(log_);
    ASSERT_EQ(whole.status, 0) << soak::OutputTail(log_);
    ExpectInstalled(kVersions, "the whole update");
    EXPECT_EQ(soak::InstallLeftovers(data_), std::vector<std::string>{});
    fs::remove_all(data_);
    // The kill moments fall within a window that follows how long runs take: a run that ended before its kill
    // narrows it to just under its own length, so kills gather towards the end of an update, where the
    // digests, the journal and the renames are; a kill widens it a little.
    double window = 1.2 * whole.seconds;

    // How often a kill cut the downloads (more fetched files wait than before) or an install under way (a
    // journal was left).
    int runs = 0, killed = 0, cutDownloads = 0, cutInstalls = 0, powerLosses = 0, rollbacks = 0, killedRollbacks = 0;
    double rollbackWindow = whole.seconds; // a rollback takes about as long as the start of a launch
    DiskState before;
    for (; killed < wanted && runs < kMostRuns; ++runs) {
        const std::string what = "run " + std::to_string(runs);
        if (resident::PreviousVersion{data_.string(), "mainapp"}.Kept() && schedule.NextIndex(3) == 0) {
            // The version installed last did not start: the next launch rolls it back, and is killed at random
            // while it does; the launch after it finishes the rollback.
            resident::BootHealth(data_.string()).Starting(1);
            resident::BootHealth(data_.string()).Threw("soak");
            const auto rollback = Repair(schedule.NextDelay(rollbackWindow), what + " rollback");
            rollbackWindow = rollback.killed ? 1.05 * rollbackWindow : 0.95 * rollback.seconds;
            ++rollbacks;
            killedRollbacks += rollback.killed;
            const auto next = Repair(kMostSecondsPerRun, what + " after the rollback");
            ASSERT_FALSE(next.killed) << soak::OutputTail(log_);
            EXPECT_EQ(soak::FilesDifferingFromVersionFile(data_, "mainapp"), std::vector<std::string>{})
                << what << ": a rollback left a mix of versions";
            EXPECT_FALSE(resident::BootHealth::ReadRecord(data_.string())) << what << ": the rollback did not end";
            // The soak goes on updating among its three versions: none stays marked failed.
            fs::remove(data_ / resident::kBootFolder / "failed");
            before = State();
            continue;
        }
        const int version = OtherVersion(schedule);
        const auto result = Run(version, schedule.NextDelay(window), what);
        window = result.killed ? 1.05 * window : 0.95 * result.seconds;
        const DiskState after = State();
        if (result.killed) {
            ++killed;
            cutDownloads += after.staged > before.staged;
            cutInstalls += after.journal;
            const bool powerLoss = after.journal && schedule.NextIndex(2) == 0 && ShortenAStagedFile(schedule);
            powerLosses += powerLoss;
            FinishAsTheNextLaunchWould(powerLoss, what);
            EXPECT_EQ(soak::FilesDifferingFromVersionFile(data_, "mainapp"), std::vector<std::string>{})
                << what << ": the next launch would find a mix of versions";
            before = State();
            continue;
        }
        before = after;
        // It ended before its kill moment: it must have left a whole install.
        ASSERT_EQ(result.status, 0) << what << "\n" << soak::OutputTail(log_);
        ExpectInstalled(version, what);
    }
    EXPECT_GE(killed, wanted);

    const int version = 1 + static_cast<int>(schedule.NextIndex(kVersions));
    const auto last = Run(version, kMostSecondsPerRun, "last run");
    ASSERT_FALSE(last.killed) << soak::OutputTail(log_);
    ASSERT_EQ(last.status, 0) << soak::OutputTail(log_);
    ExpectInstalled(version, "the last run");
    EXPECT_EQ(soak::InstallLeftovers(data_), std::vector<std::string>{});
    std::printf("%d of %d runs killed within %.0f ms (a whole update took %.0f ms); %d kills cut the downloads, %d "
                "an install under way, %d of those with a staged file cut short by a power loss; %d rollbacks, %d of "
                "them killed\n",
                killed, runs, 1e3 * window, 1e3 * whole.seconds, cutDownloads, cutInstalls, powerLosses, rollbacks,
                killedRollbacks);
    EXPECT_GT(rollbacks, 0);

    engine::EngineSettings settings;
    settings.virtualTime = true;
    settings.app.persistentDataPath = data_;
    engine::Engine reader(std::move(settings));
    EXPECT_EQ(engine::Prefs::GetString("mainapptxt"), "success") << "the preferences file no longer reads";
}

} // namespace
