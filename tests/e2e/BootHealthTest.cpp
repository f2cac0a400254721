// The real player on a studio's bad release: version 2 served with a validly signed module that throws,
// aborts, crashes or hangs in its entry point, or crashes on its first frame. The next launch runs the
// previous version whole, offline; the failed release is never installed again, a newer one is; the reason
// shows in the log, the event and `player --state`. A good release killed once during its start stays.
#include "engine/io/Files.h"
#include "tests/common/Command.h"
#include "tests/common/ContentSite.h"
#include "tests/e2e/AlteredServer.h"
#include "tests/e2e/PlayerRun.h"
#include "tests/soak/ChildProcess.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace fs = std::filesystem;
using e2e::AlteredServer;
using e2e::GameLogicRan;
using e2e::Launch;
using e2e::PlayerRun;
using testing::Contains;
using testing::HasSubstr;
using testing::Pair;

namespace {

constexpr const char* kModule = "bytes/HotLogic.dll.bytes";
constexpr std::uint32_t kBadRelease = 3, kNewerRelease = 4;

// Version 2's module replaced by a build from E2E_MODULE_DIR, signed with the sample's key as that release.
void ServeModule(AlteredServer& server, const std::string& build, std::uint32_t release) {
    testing_support::TempDir dir;
    const fs::path module = dir.path() / "HotLogic.dll.bytes";
    fs::copy_file(fs::path(E2E_MODULE_DIR) / ("lib" + build + ".so"), module);
    const auto keys = e2e::SampleBuild() / "keys";
    const auto sign = testing_support::RunCommand(
        std::string(PACKER_PATH) + " sign --key '" + (keys / "dressup.key").string() + "' --release " +
        std::to_string(release) + " --app-id com.example.dressup '" + module.string() + "'");
    ASSERT_EQ(sign.status, 0) << sign.output;
    server.Replace(kModule, engine::ReadFile(module).value());
    server.Replace(std::string(kModule) + ".sig", engine::ReadFile(module.string() + ".sig").value());
}

std::string State(PlayerRun& run, const std::string& options = "") {
    return testing_support::RunCommand(std::string(PLAYER_PATH) + " --state --data '" + run.data().string() + "' " +
                                       options)
        .output;
}

// After the bad release's launch: the rollback offline, the refusal online, then a newer release taken.
void ExpectRolledBackAndNeverInstalledAgain(AlteredServer& server, PlayerRun& run, const std::string& cause,
                                            const std::string& report) {
    run.settings()["internet"] = false;
    const Launch back = run.Run();
    EXPECT_EQ(back.status, 0) << back.output;
    EXPECT_TRUE(back.Logged("release 3 of mainapp did not start (" + cause)) << back.output;
    EXPECT_TRUE(back.Logged(GameLogicRan(1, 1))) << back.output;
    auto event = back.Params("boot_rollback");
    EXPECT_THAT(event, Contains(Pair("release", "3")));
    EXPECT_THAT(event, Contains(Pair("cause", cause)));
    EXPECT_THAT(event["report"], HasSubstr(report));
    const std::string state = State(run);
    EXPECT_THAT(state, HasSubstr("last rollback: release 3, cause " + cause + ", to the earlier version")) << state;
    EXPECT_THAT(state, HasSubstr("failed releases: release 3")) << state;
    const auto json = nlohmann::json::parse(State(run, "--json"), nullptr, false);
    ASSERT_TRUE(json.is_object());
    EXPECT_EQ(json["lastRollback"]["cause"], cause);
    EXPECT_EQ(json["failedReleases"][0]["release"], 3);
    EXPECT_EQ(json["apps"][0]["name"], "mainapp");
    EXPECT_EQ(json["lastStart"]["state"], "good"); // the earlier version started well

    run.settings()["internet"] = true;
    const Launch again = run.Run();
    EXPECT_TRUE(again.Logged("failed to start on this device: not installed again")) << again.output;
    EXPECT_TRUE(again.Logged(GameLogicRan(1, 2))) << again.output;
    EXPECT_FALSE(again.Sent("update_start"));

    ServeModule(server, "e2e_logic_release4", kNewerRelease);
    const Launch newer = run.Run();
    EXPECT_EQ(newer.status, 0) << newer.output;
    EXPECT_TRUE(newer.Logged(GameLogicRan(2, 3) + ", sound")) << newer.output;
    EXPECT_TRUE(newer.Logged("logic release 4")) << newer.output;
    EXPECT_TRUE(newer.Logged("BootHealth>>> release 4 started well")) << newer.output;
}

TEST(PlayerBootHealth, AReleaseThatThrowsAbortsOrCrashesIsRolledBackAndNeverInstalledAgain) {
    const struct {
        const char* fault;
        const char* cause;
        const char* report;
    } cases[] = {
        {"throw", "throw", "the faulty release cannot start"},
        {"abort", "crash", "signal 6 (SIGABRT)"},
        {"crash", "crash", "signal 11 (SIGSEGV)"},
        {"frame", "crash", "signal 11 (SIGSEGV)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        AlteredServer server;
        ServeModule(server, std::string("e2e_faulty_") + c.fault, kBadRelease);
        PlayerRun run;
        run.ServeFrom(server.address());
        const Launch bad = run.Run();
        EXPECT_TRUE(bad.Sent("update_completed")) << bad.output;
        if (std::string(c.cause) == "throw")
            EXPECT_TRUE(bad.Logged("release 3 of the game logic failed during its start")) << bad.output;
        else
            EXPECT_NE(bad.status, 0) << bad.output;
        ExpectRolledBackAndNeverInstalledAgain(server, run, c.cause, c.report);
    }
}

// Waits (bounded) until the player has recorded the start of the game logic for the nth time in a row, then
// kills it: a plain end.
void KillDuringStart(PlayerRun& run, int nth, const fs::path& log) {
    soak::ChildProcess player({"/bin/sh", "-c", "exec " + run.Command()}, log);
    const auto record = run.data() / ".boot/launch";
    const std::string starting = "state starting\nstarts " + std::to_string(nth) + "\n";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (engine::ReadFile(record).value_or("").find(starting) == std::string::npos &&
           std::chrono::steady_clock::now() < deadline && !player.WaitFor(0.01)) {
    }
    ASSERT_FALSE(player.ended()) << soak::OutputTail(log);
    player.Kill();
}

TEST(PlayerBootHealth, AHangingReleaseStaysAfterOneKillAndIsRolledBackAfterTwo) {
    AlteredServer server;
    ServeModule(server, "e2e_faulty_hang", kBadRelease);
    PlayerRun run;
    run.ServeFrom(server.address());
    testing_support::TempDir logs;
    KillDuringStart(run, 1, logs.path() / "first.log");
    KillDuringStart(run, 2, logs.path() / "second.log");
    EXPECT_THAT(engine::ReadFile(logs.path() / "second.log").value_or(""),
                HasSubstr("ended before its start was confirmed (1 of 2)"));
    run.Collect(-1, ""); // the events the killed launches wrote
    ExpectRolledBackAndNeverInstalledAgain(server, run, "unconfirmed", "2 times in a row");
}

TEST(PlayerBootHealth, AGoodReleaseKilledOnceDuringItsStartStays) {
    AlteredServer server;
    ServeModule(server, "e2e_faulty_held", kBadRelease);
    PlayerRun run;
    run.ServeFrom(server.address());
    const auto hold = run.data() / "hold";
    testing_support::WriteFile(hold, ""); // the start waits while it is there
    testing_support::TempDir logs;
    KillDuringStart(run, 1, logs.path() / "killed.log");
    fs::remove(hold);
    run.Collect(-1, "");

    const Launch next = run.Run();
    EXPECT_EQ(next.status, 0) << next.output;
    EXPECT_TRUE(next.Logged("ended before its start was confirmed (1 of 2)")) << next.output;
    EXPECT_TRUE(next.Logged("BootHealth>>> release 3 started well")) << next.output;
    EXPECT_FALSE(next.Sent("boot_rollback"));
    const std::string state = State(run);
    EXPECT_THAT(state, HasSubstr("failed releases: none")) << state;
    EXPECT_THAT(state, HasSubstr("last rollback: none")) << state;
}

} // namespace
