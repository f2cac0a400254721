#pragma once
// The sample game's desktop player as a child a soak starts, kills and starts again: its command line on a
// data directory, the settings that point it at a content server, and the analytics events it wrote.
//
//   WriteSampleSettings(settingsFile, server.address());
//   auto run = RunAndKillAfter(SamplePlayerCommand(data, settingsFile), delay, logFile);
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace soak {

// The sample's package and content server tree, as the build made them.
std::filesystem::path SamplePackage();
std::filesystem::path SampleServer();

// The log line of a launch that handed over to the game logic of that content version.
std::string GameLogicRan(int contentVersion);

// Writes the player settings: the build's, every content server and the configuration server at base
// ("http://127.0.0.1:N"), the remote configuration read from the sample's tree, analytics ready at once.
void WriteSampleSettings(const std::filesystem::path& file, const std::string& base, bool internet = true);

// The player on the sample package as an Android device, frames back to back, for at most maxSeconds.
std::vector<std::string> SamplePlayerCommand(const std::filesystem::path& data, const std::filesystem::path& settings,
                                             double maxSeconds = 60);

// The parameters of the last analytics event of that name the player wrote below data; empty when none.
std::map<std::string, std::string> LastEvent(const std::filesystem::path& data, const std::string& name);

} // namespace soak
