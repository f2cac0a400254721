#pragma once
// Loads the game logic when its component starts: the metadata images of the core libraries, then the
// game-logic module, all from P/bytes/ (P the persistent data directory), each with its detached signature
// beside it ("<file>.sig"). A missing file ends the loader with an error in the log; the launch goes on.
//
// Module releases only go up on a device: the highest release loaded is kept in P/HotLogic.release, a file
// of the runtime's own that no version file or pack may write, and an older module is refused.
#include "engine/core/Component.h"
#include "runtime/config/ModuleFiles.h"

#include <cstdint>
#include <string>
#include <vector>

namespace resident {

class LoadDll : public engine::Behaviour {
public:
    // The files it loads and the release record (ModuleFiles), under the loader's own names.
    static constexpr const char* kModuleFile = ModuleFiles::kModuleFile;
    static constexpr const char* kSignatureExtension = ModuleFiles::kSignatureExtension;
    static constexpr const char* kReleaseFile = ModuleFiles::kReleaseFile;
    static inline std::vector<std::string>& metadataLibraries = ModuleFiles::metadataLibraries;

    void StartGame();
    static void LoadMetadataForAOTAssemblies();

    static std::uint32_t HighestLoadedRelease() { return ModuleFiles::HighestLoadedRelease(); }

protected:
    void Start() override { StartGame(); }
};

} // namespace resident
