#pragma once
// The hot-code runtime: registers supplementary metadata images and loads the game-logic module, a native
// shared library, from bytes. Both are accepted only with a valid detached signature under the build's public
// key; downloaded code is never run unchecked.
//
// A module exports `extern "C" void HotModuleRegister(engine::ComponentRegistry&)`, where it registers its
// component types, so templates instantiated afterwards can use them. The module stays loaded until the
// engine ends; its types are unregistered before it is unloaded.
//
//   auto& hot = engine::Engine::Current().Extension<engine::HotCode>();
//   hot.SetPublicKey(*engine::ParsePublicKey(settings.moduleKey));
//   std::string error;
//   if (!hot.LoadModule(bytes, signature, &error)) engine::Log::Error(error);
#include "engine/hotcode/Signature.h"

#include <cstdint>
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

    MetadataResult RegisterMetadata(std::span<const std::uint8_t> image, std::span<const std::uint8_t> signature,
                                    MetadataMode mode);
    bool HasMetadata(const std::string& library) const { return metadata_.count(library) != 0; }

    // Verifies, loads and registers a module; false with *error set when any step fails (nothing is run then).
    bool LoadModule(std::span<const std::uint8_t> module, std::span<const std::uint8_t> signature, std::string* error);
    std::size_t LoadedModules() const { return modules_.size(); }

private:
    struct Module;
    Engine& engine_;
    std::optional<PublicKey> key_;
    std::map<std::string, std::vector<std::uint8_t>> metadata_;
    std::vector<std::unique_ptr<Module>> modules_;
};

} // namespace engine
