/*
 * Sets up a package copy and settings in a temporary directory, launches the player through the
 * shell and turns its output and events file into a Launch. Settings stay in memory until Command
 * writes them out, while SetConfig edits the package copy at once, so both kinds of change belong
 * before the launch they are meant for. The data directory and the count of events seen carry over
 * from one Run to the next on the same object.
 */
#include "tests/e2e/PlayerRun.h"

#include "engine/io/Files.h"
#include "tests/common/Command.h"

#include <gtest/gtest.h>

#include <sstream>

namespace fs = std::filesystem;

namespace e2e {
namespace {

nlohmann::json ReadJson(const fs::path& file) {
    // An unreadable file fails the test but yields an empty object, so the caller can go on;
    // malformed text makes parse throw.
    auto text = engine::ReadFile(file);
    EXPECT_TRUE(text) << file;
    return nlohmann::json::parse(text.value_or("{}"));
}

void WriteJson(const fs::path& file, const nlohmann::json& json) {
    std::string error;
    EXPECT_TRUE(engine::WriteFileAtomic(file, json.dump(2), &error)) << file << ": " << error;
}

// The quotes keep a path with spaces one word for the shell.
std::string Quoted(const fs::path& path) {
    return "'" + path.string() + "'";
}

} // namespace

fs::path SampleBuild() {
    return DRESSUP_BUILD_DIR;
}
fs::path SampleServer() {
    return SampleBuild() / "server";
}

std::map<std::string, std::string> Launch::Params(const std::string& name) const {
    for (const auto& e : events)
        if (e.name == name)
            return e.params;
    return {};
}

bool Launch::Sent(const std::string& name) const {
    for (const auto& e : events)
        if (e.name == name)
            return true;
    return false;
}

PlayerRun::PlayerRun(const std::string& packageName) {
    // Whichever package is chosen, the copy is named "package", and SetConfig changes this copy,
    // never the build's.
    fs::copy(SampleBuild() / packageName, package(), fs::copy_options::recursive);
    settings_ = ReadJson(SampleBuild() / "player.json");
    settings_["remoteConfig"]["source"] = (SampleServer() / "config" / "remote.json").string();
    // Ready at once: a fast launch may be over before a slower client would have sent its queued events.
    settings_["analytics"]["dependencyDelay"] = 0;
    // No server address from the build carries over: a test names its own, through ServeFrom or
    // settings().
    settings_.erase("contentServers");
    settings_.erase("services");
}

void PlayerRun::ServeFrom(const std::string& base) {
    const std::string address = base + "/";
    settings_["contentServers"] = {{"primary", address}, {"secondary", address}, {"china", address}};
    settings_["services"] = {{"configServer", base + "/config"}};
}

void PlayerRun::SetConfig(const std::string& key, const nlohmann::json& value) {
    const fs::path file = package() / "StreamingAssets" / "config.json";
    auto config = ReadJson(file);
    config[key] = value;
    WriteJson(file, config);
}

std::string PlayerRun::Command(const std::string& platform, double maxSeconds, const std::string& options) {
    const fs::path settingsFile = dir_.path() / "settings.json";
    // The file is rewritten on each call, so a setting changed after Command returns reaches the
    // player only through another Command or Run.
    WriteJson(settingsFile, settings_);
    std::ostringstream command;
    // The player's log is what the tests read: the quiet switch of the test programs stays with them.
    command << "env -u LOG_QUIET " << PLAYER_PATH << " --package " << Quoted(package()) << " --data " << Quoted(data())
            << " --settings " << Quoted(settingsFile) << " --platform " << platform << " --fast --max-seconds "
            << maxSeconds << " " << options;
    return command.str();
}

Launch PlayerRun::Run(const std::string& platform, double maxSeconds, const std::string& options) {
    const auto run = testing_support::RunCommand(Command(platform, maxSeconds, options));
    Launch launch{run.status, run.output, {}};

    // The events file grows across launches; this launch's events are the lines after the last one's.
    const auto text = engine::ReadFile(data() / "analytics" / "events.jsonl").value_or("");
    std::istringstream lines(text);
    std::string line;
    std::size_t index = 0;
    while (std::getline(lines, line)) {
        // Only lines with text are counted, from the start of the file. With 3 seen before and 5
        // there now, indexes 0 to 2 are skipped, 3 and 4 are read, and the count ends at 5.
        if (line.empty() || index++ < eventsSeen_)
            continue;
        // With exceptions off, a broken line parses to a value that is no object: it fails the
        // test and is skipped, but stays counted.
        const auto json = nlohmann::json::parse(line, nullptr, false);
        EXPECT_TRUE(json.is_object()) << line;
        if (!json.is_object())
            continue;
        Event event{json.value("name", ""), {}};
        const auto params = json.value("params", nlohmann::json::object());
        for (const auto& [key, value] : params.items())
            event.params[key] = value.get<std::string>();
        launch.events.push_back(std::move(event));
    }
    // Events of a player started through Command are not counted here, so the next Run reports
    // them as its own.
    eventsSeen_ = index;
    return launch;
}

} // namespace e2e
