// The player's command line: usage errors (a misspelt settings key among them) exit 2 and name the problem,
// --version and the first log line name the build, -q leaves only warnings and errors, the settings file is read
// once.
#include "engine/core/Version.h"
#include "tests/common/Command.h"
#include "tests/common/ContentSite.h"
#include "tests/e2e/PlayerRun.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cctype>

namespace {

using testing_support::RunCommand;

// The player with its log echoed as it is by default, whatever the test's environment says.
std::string Player(const std::string& arguments, const std::string& environment = "") {
    return "env -u LOG_QUIET -u LOG_LEVEL -u LOG_TIME " + environment + " " + std::string(PLAYER_PATH) + " " +
           arguments;
}

TEST(PlayerCommand, UsageErrorsAndMisspeltSettingsExitTwoNamingTheProblem) {
    testing_support::TempDir dir;
    const std::string package = (e2e::SampleBuild() / "package").string();
    const std::string base = "--package '" + package + "' --data '" + (dir.path() / "data").string() + "' ";
    // Play scripts that are not one.
    const auto play = [&](const std::string& name, const std::string& text) {
        testing_support::WriteFile(dir.path() / name, text);
        return base + "--play '" + (dir.path() / name).string() + "' ";
    };
    struct Case {
        std::string arguments;
        std::string settings; // written to a settings file passed with --settings when not empty
        std::string says;
    };
    const std::vector<Case> cases = {
        {base + "--bogus", "", "--bogus"},
        {"--data x", "", "--package"},
        {base + "--max-seconds -1", "", "--max-seconds"},
        {base + "-q -v", "", "excludes"},
        {base, R"({"platfrom": "android"})", "unknown setting platfrom"},
        {base, R"({"host": {"tablett": true}})", "unknown setting host.tablett"},
        {base, R"({"screen": {"width": 10, "heigth": 5}})", "unknown setting screen.heigth"},
        {base, R"({"contentServers": {"primry": "http://127.0.0.1/"}})", "unknown setting contentServers.primry"},
        {base, R"({"services": {"configServr": ""}})", "unknown setting services.configServr"},
        {base, R"({"analytics": {"dependencyDelay": 1, "delay": 1}})", "unknown setting analytics.delay"},
        {base, "{\"platform\": \"android\",\n \"screen\": {\"width\": 10,}}", "settings.json:2:25: syntax error"},
        {base + "--play nowhere.json", "", "--play"},
        {play("list.json", "[]"), "", "a play script is an object with \"steps\""},
        {play("step.json", R"({"steps": [{"jump": 1}]})"), "", "play script: unknown step"},
        {play("drag.json", R"({"steps": [{"drag": [[1, 2], [3]]}]})"), "", "play script: a point is [x, y]"},
    };
    for (const auto& c : cases) {
        std::string arguments = c.arguments;
        if (!c.settings.empty()) {
            testing_support::WriteFile(dir.path() / "settings.json", c.settings);
            arguments += "--settings '" + (dir.path() / "settings.json").string() + "'";
        }
        const auto run = RunCommand(Player(arguments));
        EXPECT_EQ(run.status, 2) << arguments << ": " << run.output;
        EXPECT_NE(run.output.find(c.says), std::string::npos) << arguments << ": " << run.output;
    }
}

TEST(PlayerCommand, VersionHelpAndTheFirstLogLineNameTheBuild) {
    const std::string version(engine::kVersion);
    const auto printed = RunCommand(Player("--version"));
    EXPECT_EQ(printed.status, 0);
    EXPECT_EQ(printed.output, "player " + version + "\n");
    const auto help = RunCommand(Player("--help"));
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.output.find("default: no limit"), std::string::npos) << help.output;

    e2e::PlayerRun run;
    const std::string launch = "--package '" + run.package().string() + "' --data '" + run.data().string() +
                               "' --platform ios --max-seconds 0";
    const auto verbose = RunCommand(Player(launch));
    EXPECT_EQ(verbose.status, 1) << verbose.output; // no time to hand over
    EXPECT_TRUE(verbose.output.starts_with("I: player " + version + ": ios, package ")) << verbose.output;

    const auto quiet = RunCommand(Player(launch + " -q"));
    EXPECT_EQ(quiet.status, 1) << quiet.output;
    EXPECT_EQ(quiet.output.find("I: "), std::string::npos) << quiet.output;
    const auto stamped = RunCommand(Player(launch, "LOG_TIME=1"));
    EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(stamped.output[0])) &&
                stamped.output.find("Z I: player ") == 23)
        << stamped.output;
}

// A pipe can be read once: the player's own keys and the services' section both come from that one read.
TEST(PlayerCommand, TheSettingsFileIsReadOnce) {
    testing_support::TempDir dir;
    const auto source = dir.path() / "settings.json", pipe = dir.path() / "settings.pipe";
    testing_support::WriteFile(source, R"({"platform": "ios", "services": {"configServr": ""}})");
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    // A second open of the pipe would wait for a writer that never comes: the time-outs end such a run.
    const std::string writer = "timeout 60 sh -c 'cat \"$0\" > \"$1\"' '" + source.string() + "' '" + pipe.string() +
                               "' </dev/null >/dev/null 2>&1 & ";
    const auto run = RunCommand(writer + "timeout 60 " +
                                Player("--package '" + (e2e::SampleBuild() / "package").string() + "' --data '" +
                                       (dir.path() / "data").string() + "' --settings '" + pipe.string() + "'"));
    EXPECT_EQ(run.status, 2) << run.output;
    EXPECT_NE(run.output.find(": ios, package "), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("unknown setting services.configServr"), std::string::npos) << run.output;
}

} // namespace
