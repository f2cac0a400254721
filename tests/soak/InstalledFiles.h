#pragma once
// What a soak checks on a persistent data directory once an app's update has ended.
#include <filesystem>
#include <string>
#include <vector>

namespace soak {

// The paths the app's installed version file (P/<app>.txt) lists whose file is missing or has another
// digest than the listed one, each with what was found.
std::vector<std::string> FilesDifferingFromVersionFile(const std::filesystem::path& dataDir, const std::string& app);

// What no launch may leave, however it ended: for every installed version file (each P/<app>.txt), the files
// that differ from it (as above, "<app>: " in front; a sub-app's files outside P/<app>/ may be missing, as one
// installed from its bundle pack alone gets them with its next update); a preferences file that does not parse as an
// object; a key-value store that does not open or fails its integrity check. Empty when the directory is sound.
std::vector<std::string> DataDirFaults(const std::filesystem::path& dataDir);

// What an install leaves while it is under way and must not leave once it has ended: the staging folder and
// the pending copies ("<file>_") of earlier runtimes.
std::vector<std::string> InstallLeftovers(const std::filesystem::path& dataDir);

} // namespace soak
