#pragma once
// What a soak checks on a persistent data directory once an app's update has ended.
#include <filesystem>
#include <string>
#include <vector>

namespace soak {

// The paths the app's installed version file (P/<app>.txt) lists whose file is missing or has another
// digest than the listed one, each with what was found.
std::vector<std::string> FilesDifferingFromVersionFile(const std::filesystem::path& dataDir, const std::string& app);

} // namespace soak
