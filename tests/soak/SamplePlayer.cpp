#include "tests/soak/SamplePlayer.h"

#include "engine/io/Files.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <sstream>

namespace soak {

namespace fs = std::filesystem;

fs::path SamplePackage() {
    return fs::path(DRESSUP_BUILD_DIR) / "package";
}

fs::path SampleServer() {
    return fs::path(DRESSUP_BUILD_DIR) / "server";
}

std::string GameLogicRan(int contentVersion) {
    return "NextPage>>> the game logic runs: content version " + std::to_string(contentVersion);
}

void WriteSampleSettings(const fs::path& file, const std::string& base, bool internet) {
    auto settings = nlohmann::json::parse(engine::ReadFile(fs::path(DRESSUP_BUILD_DIR) / "player.json").value_or(""),
                                          nullptr, false);
    ASSERT_TRUE(settings.is_object()) << "the sample's player.json";
    const std::string address = base + "/";
    settings["contentServers"] = {{"primary", address}, {"secondary", address}, {"china", address}};
    settings["services"] = {{"configServer", base + "/config"}};
    settings["remoteConfig"]["source"] = (SampleServer() / "config" / "remote.json").string();
    // Ready at once: a killed launch has sent what it got to before the kill.
    settings["analytics"]["dependencyDelay"] = 0;
    settings["internet"] = internet;
    std::string error;
    ASSERT_TRUE(engine::WriteFileAtomic(file, settings.dump(2), &error)) << error;
}

std::vector<std::string> SamplePlayerCommand(const fs::path& data, const fs::path& settings, double maxSeconds) {
    // The player's log is what the soaks read: the quiet switch of the test programs stays with them (env
    // replaces itself with the player, so a kill reaches the player).
    return {"/usr/bin/env",
            "-u",
            "LOG_QUIET",
            PLAYER_PATH,
            "--package",
            SamplePackage().string(),
            "--data",
            data.string(),
            "--cache",
            (data.parent_path() / (data.filename().string() + "-cache")).string(),
            "--settings",
            settings.string(),
            "--platform",
            "android",
            "--fast",
            "--max-seconds",
            std::to_string(maxSeconds)};
}

std::map<std::string, std::string> LastEvent(const fs::path& data, const std::string& name) {
    std::istringstream lines(engine::ReadFile(data / "analytics" / "events.jsonl").value_or(""));
    std::map<std::string, std::string> params;
    for (std::string line; std::getline(lines, line);) {
        // A killed launch may have cut its last line short.
        const auto json = nlohmann::json::parse(line, nullptr, false);
        if (!json.is_object() || json.value("name", "") != name)
            continue;
        params.clear();
        const auto sent = json.value("params", nlohmann::json::object());
        for (const auto& [key, value] : sent.items())
            params[key] = value.is_string() ? value.get<std::string>() : value.dump();
    }
    return params;
}

} // namespace soak
