#pragma once
// Loads the game logic when its component starts: the metadata images of the core libraries, then the
// game-logic module, all from P/bytes/ (P the persistent data directory), each with its detached signature
// beside it ("<file>.sig"). A missing file ends the loader with an error in the log; the launch goes on.
#include "engine/core/Component.h"

#include <string>
#include <vector>

namespace resident {

class LoadDll : public engine::Behaviour {
public:
    static constexpr const char* kModuleFile = "HotLogic.dll.bytes";

    // The libraries whose metadata images are loaded, in order; a setting of the build.
    static inline std::vector<std::string> metadataLibraries = {"mscorlib.dll", "System.dll", "System.Core.dll"};

    void StartGame();
    static void LoadMetadataForAOTAssemblies();

protected:
    void Start() override { StartGame(); }
};

} // namespace resident
