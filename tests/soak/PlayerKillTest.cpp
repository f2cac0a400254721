// The real player killed at random moments of a launch on the sample game, then launched again to its end:
// once that launch's update check has ended, every installed file has the digest its version file lists, the
// main app is at the server's version, the preferences file parses and the key-value store passes its
// integrity check.
#include "engine/io/Files.h"
#include "runtime/hotupdate/VersionFile.h"
#include "tests/common/EngineFixture.h"
#include "tests/soak/ChildProcess.h"
#include "tests/soak/InstalledFiles.h"
#include "tests/soak/SamplePlayer.h"
#include "tools/content-server/ContentServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <optional>

namespace {

namespace fs = std::filesystem;

constexpr int kFullKillsPerSoak = 50;
constexpr int kServerVersion = 2;

class PlayerKillSoak : public ::testing::Test {
protected:
    PlayerKillSoak() { soak::WriteSampleSettings(settings_, server_.address()); }

    soak::ChildRun Run(double killAfter, const std::string& what) {
        std::ofstream(log_, std::ios::app) << "---- " << what << ", kill after " << killAfter << " s\n";
        return soak::RunAndKillAfter(soak::SamplePlayerCommand(data_, settings_), killAfter, log_);
    }

    // The data directory as a soak starts it: empty, or a copy of a snapshot.
    void Reset(const std::optional<fs::path>& snapshot) {
        fs::remove_all(data_);
        fs::remove_all(data_.parent_path() / "data-cache");
        if (snapshot)
            fs::copy(*snapshot, data_, fs::copy_options::recursive);
    }

    // What a kill left unfinished, for the count of faults the next launch got over: "" when the data
    // directory already held a whole install at the server's version.
    std::string Unfinished() const {
        if (!fs::exists(data_ / "mainapp.txt"))
            return "no main-app version file";
        if (!soak::DataDirFaults(data_).empty())
            return "installed files differ from their version file";
        if (const auto left = soak::InstallLeftovers(data_); !left.empty())
            return "fetched files not yet in place (" + left.front() + ")";
        std::error_code ec;
        for (const auto& entry : fs::recursive_directory_iterator(data_, ec)) {
            const std::string name = entry.path().filename().string();
            if (name.ends_with(".zip"))
                return "a built-in pack not yet unpacked";
        }
        if (resident::ReadInstalledList((data_ / "mainapp.txt").string()) != ServerVersionFile())
            return "the main app not yet updated";
        return "";
    }

    resident::InstalledList ServerVersionFile() const {
        return resident::ReadInstalledList(
            (soak::SampleServer() / "android/production" / std::to_string(kServerVersion) / "mainapp.txt").string());
    }

    // A launch that ran to its end: handed over to the server's content with nothing left unsound.
    void ExpectWholeLaunch(const soak::ChildRun& run, const std::string& what) {
        ASSERT_FALSE(run.killed) << what << ": no hand-over in time\n" << soak::OutputTail(log_);
        ASSERT_EQ(run.status, 0) << what << "\n" << soak::OutputTail(log_);
        const auto faults = soak::DataDirFaults(data_);
        filesLost_ += static_cast<int>(faults.size());
        EXPECT_EQ(faults, std::vector<std::string>{}) << what;
        EXPECT_EQ(resident::ReadInstalledList((data_ / "mainapp.txt").string()), ServerVersionFile()) << what;
        EXPECT_EQ(Unfinished(), "") << what;
        EXPECT_NE(soak::OutputTail(log_, 40).find(soak::GameLogicRan(kServerVersion)), std::string::npos) << what;
    }

    // Kill count times (50, or SOAK_KILLS): a launch from the snapshot (none: a fresh device) killed at a random moment
    // of the time a whole one takes, then a launch to its end.
    void Soak(const std::optional<fs::path>& snapshot, const std::string& name) {
        soak::KillSchedule schedule(soak::KillSchedule::SeedFromEnvironment());
        const int wanted = soak::KillSchedule::KillsFromEnvironment(kFullKillsPerSoak);
        Reset(snapshot);
        const auto whole = Run(60, name + ": a whole launch");
        ExpectWholeLaunch(whole, name + ": a whole launch");
        // The kill moments fall within the shortest whole launch seen so far.
        double window = whole.seconds;

        int kills = 0, launches = 1;
        std::map<std::string, int> survived; // what the kills left unfinished, by kind
        for (int cycle = 0; kills < wanted && cycle < 2 * wanted && !HasFatalFailure(); ++cycle) {
            const std::string what = name + " " + std::to_string(cycle);
            Reset(snapshot);
            const auto killed = Run(schedule.NextDelay(window), what + ": killed");
            if (killed.killed) {
                ++kills;
                if (const auto left = Unfinished(); !left.empty())
                    ++survived[left];
            } else {
                ExpectWholeLaunch(killed, what + ": ended before its kill");
                window = std::min(window, killed.seconds);
            }
            ExpectWholeLaunch(Run(60, what + ": the next launch"), what + ": the next launch");
            launches += 2;
        }
        int faults = 0;
        std::string kinds;
        for (const auto& [kind, count] : survived) {
            faults += count;
            kinds += "\n  " + std::to_string(count) + " x " + kind;
        }
        std::printf("%s: %d launches, %d killed within %.0f ms (the first whole launch took %.0f ms), %d left the "
                    "data unfinished and the next launch finished it; files lost: %d%s\n",
                    name.c_str(), launches, kills, 1e3 * window, 1e3 * whole.seconds, faults, filesLost_,
                    kinds.c_str());
        EXPECT_EQ(kills, wanted) << "too many launches ended before their kill";
    }

    content_server::ContentServer server_{soak::SampleServer()};
    testing_support::TempDir dir_;
    fs::path data_ = dir_.path() / "data";
    fs::path settings_ = dir_.path() / "settings.json";
    fs::path log_ = dir_.path() / "player.log";
    int filesLost_ = 0;
};

// A fresh device: extraction of the built-in packs, the built-in sub-app, the update to version 2.
TEST_F(PlayerKillSoak, KilledDuringAFirstLaunchTheNextLaunchLeavesEveryFileMatching) {
    Soak(std::nullopt, "first launch");
}

// A device at version 1 (extracted without internet) updating to version 2.
TEST_F(PlayerKillSoak, KilledDuringAnUpdateTheNextLaunchLeavesEveryFileMatching) {
    const fs::path snapshot = dir_.path() / "version1";
    const fs::path offline = dir_.path() / "offline.json";
    soak::WriteSampleSettings(offline, server_.address(), false);
    const auto extracted = soak::RunAndKillAfter(soak::SamplePlayerCommand(snapshot, offline), 60, log_);
    ASSERT_EQ(extracted.status, 0) << soak::OutputTail(log_);
    ASSERT_EQ(soak::DataDirFaults(snapshot), std::vector<std::string>{});
    ASSERT_NE(resident::ReadInstalledList((snapshot / "mainapp.txt").string()), ServerVersionFile());
    Soak(snapshot, "update");
}

} // namespace
