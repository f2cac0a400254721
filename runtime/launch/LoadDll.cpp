#include "runtime/launch/LoadDll.h"

#include "engine/core/Application.h"
#include "engine/core/Engine.h"
#include "engine/core/Log.h"
#include "engine/hotcode/HotCode.h"
#include "engine/io/Files.h"
#include "runtime/launch/LaunchSignals.h"

#include <stdexcept>

namespace resident {
namespace {

std::string BytesDir() {
    return engine::Application::Current().persistentDataPath() + "/bytes/";
}

// The whole file; a missing or unreadable one raises, which ends the loader.
std::vector<std::uint8_t> ReadWhole(const std::string& path) {
    std::string error;
    auto bytes = engine::ReadFileBytes(path, &error);
    if (!bytes)
        throw std::runtime_error("LoadDll>>> cannot read " + path + ": " + error);
    // Moves the buffer out of the optional; returning *bytes would copy the whole image.
    return std::move(*bytes);
}

// A signature is optional on disk: without one the runtime refuses what it would sign.
std::vector<std::uint8_t> ReadSignature(const std::string& path) {
    return engine::ReadFileBytes(path + LoadDll::kSignatureExtension).value_or(std::vector<std::uint8_t>{});
}

} // namespace

void LoadDll::LoadMetadataForAOTAssemblies() {
    auto& hot = engine::Engine::Current().Extension<engine::HotCode>();
    for (const auto& library : metadataLibraries) {
        std::string path = BytesDir() + library + ".bytes";
        auto image = ReadWhole(path);
        // The result code is only logged, so the loop goes on to the next library whatever it is.
        auto result = hot.RegisterMetadata(image, ReadSignature(path), engine::MetadataMode::SuperSet);
        engine::Log::Info("LoadDll>>> metadata " + library + " mode SuperSet result " +
                          std::to_string(static_cast<int>(result)));
    }
}

void LoadDll::StartGame() {
    auto& signals = LaunchSignals::Current();
    signals.gameLogicFailed = true; // until the module runs: a missing file raises out of here
    LoadMetadataForAOTAssemblies();
    std::string path = BytesDir() + kModuleFile;
    auto module = ReadWhole(path);
    auto& hot = engine::Engine::Current().Extension<engine::HotCode>();
    const std::uint32_t highest = HighestLoadedRelease();
    hot.SetMinimumRelease(highest);
    std::string error;
    if (!hot.LoadModule(module, ReadSignature(path), &error)) {
        engine::Log::Error("LoadDll>>> " + error);
        return;
    }
    signals.gameLogicFailed = false;
    engine::Log::Info("LoadDll>>> game logic loaded, release " + std::to_string(*hot.LoadedRelease()));
    // Recorded once loaded, so that an older release never loads again here, at load or at install.
    if (*hot.LoadedRelease() > highest && !ModuleFiles::RecordLoadedRelease(*hot.LoadedRelease(), &error))
        engine::Log::Error("LoadDll>>> " + error);
}

} // namespace resident
