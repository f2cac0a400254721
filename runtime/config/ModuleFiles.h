#pragma once
// The game logic's files in P/bytes/ (P the persistent data directory) and the device's record of the
// highest module release loaded, in one place for the loader, the check an update runs before it installs
// code and the rule of which files a version file may write.
#include <cstdint>
#include <string>
#include <vector>

namespace resident {

struct ModuleFiles {
    static constexpr const char* kModuleFile = "HotLogic.dll.bytes";
    // Beside every file loaded: its detached signature, the file's name + this.
    static constexpr const char* kSignatureExtension = ".sig";
    // In P: the highest module release loaded on this device, in decimal.
    static constexpr const char* kReleaseFile = "HotLogic.release";

    // The libraries whose metadata images are loaded, in order; a setting of the build.
    static inline std::vector<std::string> metadataLibraries = {"mscorlib.dll", "System.dll", "System.Core.dll"};

    // The highest module release loaded on this device: 0 when none is recorded; a damaged record is reset to
    // 0 with an error line.
    static std::uint32_t HighestLoadedRelease();
    // Records the release as the highest loaded; false with the reason in *error.
    static bool RecordLoadedRelease(std::uint32_t release, std::string* error);
};

} // namespace resident
