#pragma once
// `player --state`: what a data folder holds of the install and the boot, for the person looking at a
// device: each app's installed version, the module release floor, installs under way and staging, the kept
// earlier version, the last start, the releases that failed here and the last rollback with its reason.
#include <string>

namespace player {

// Prints the state of the data folder to standard output, as text or as one JSON object; the exit status.
int PrintDeviceState(const std::string& dataDir, bool json);

} // namespace player
