#pragma once
// The hot-code runtime: registers supplementary metadata images and loads the game-logic module, a native
// shared library, from bytes. Both are accepted only with a valid detached signature under the build's public
// key, for this app (ModuleCheck.h); downloaded code is never run unchecked. A module older than the release
// floor the loader sets (the highest release the device has loaded) is refused too.
//
// A module exports `extern "C" void HotModuleRegister(engine::ComponentRegistry&)`, where it registers its
// component types, so templates instantiated afterwards can use them. The module stays loaded until the
// engine ends; its types are unregistered before it is unloaded.
//
//   auto& hot = engine::Engine::Current().Extension<engine::HotCode>();
//   hot.SetPublicKey(*engine::ParsePublicKey(settings.moduleKey));
//   std::string error;
//   if (!hot.LoadModule(bytes, signature, &error)) engine::Log::Error(error);
#include "engine/hotcode/ModuleCheck.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace engine {

class Engine;

enum class MetadataMode { Consistent, SuperSet };

// Result codes of RegisterMetadata.
enum class MetadataResult : int {
    Ok = 0,
    Malformed = 1,
    BadSignature = 2,
    NoKey = 3,
    AlreadyRegistered = 4,
};

class HotCode {
public:
    static constexpr const char* kEntryPoint = "HotModuleRegister";

    explicit HotCode(Engine& engine);
    ~HotCode();
    HotCode(const HotCode&) = delete;
    HotCode& operator=(const HotCode&) = delete;

    void SetPublicKey(const PublicKey& key) { key_ = key; }
    // Modules of an older release are refused from now on.
    void SetMinimumRelease(std::uint32_t release) { minimumRelease_ = release; }
    // Called once a module has passed its checks, with its release, just before its entry point runs: the
    // last moment before downloaded code runs in this process.
    void SetBeforeEntry(std::function<void(std::uint32_t release)> hook) { beforeEntry_ = std::move(hook); }
    // The key, this app's bundle identifier and the release floor: what code must pass to load.
    CodeTrust Trust() const;

    MetadataResult RegisterMetadata(std::span<const std::uint8_t> image, std::span<const std::uint8_t> signature,
                                    MetadataMode mode);
    bool HasMetadata(const std::string& library) const { return metadata_.count(library) != 0; }

    // Verifies, loads and registers a module; false with *error set when any step fails (nothing is run then),
    // or when the entry point throws (the module is unloaded again, none of its types registered).
    bool LoadModule(std::span<const std::uint8_t> module, std::span<const std::uint8_t> signature, std::string* error);
    std::size_t LoadedModules() const { return modules_.size(); }
    // The release of the module loaded last (0 for a plain signature); nullopt before any has loaded.
    std::optional<std::uint32_t> LoadedRelease() const { return loadedRelease_; }

private:
    struct Module;
    Engine& engine_;
    std::optional<PublicKey> key_;
    std::uint32_t minimumRelease_ = 0;
    std::function<void(std::uint32_t)> beforeEntry_;
    std::optional<std::uint32_t> loadedRelease_;
    std::map<std::string, std::vector<std::uint8_t>> metadata_;
    std::vector<std::unique_ptr<Module>> modules_;
};

} // namespace engine
