#pragma once
// The package's built-in resources: the files under Resources/ in the app package, loaded by name and type
// (AssetType.h). A name is a path relative to that folder, with or without its file's extension: "ui/bg"
// finds ui/bg.png (or .jpg, .jpeg) as a texture, "sounds/click" finds sounds/click.wav (or .ogg) as a clip.
// A texture with a sprite sheet beside it (ui/icons.png and ui/icons.sheet.json) gives the sheet's sprites.
// Texts are .txt, .json, .xml, .csv and .bytes files, templates .json files, fonts .ttf, .otf and .ttc files.
// Names that are absolute or climb out of the folder ("..") find nothing.
//
// Every load of one name answers the same object until it is unloaded. One Resources exists per engine
// (an engine extension). Main thread only.
//
//   auto tex = engine::Resources::Current().Load<engine::Texture2D>("ui/bg");
//   auto request = engine::Resources::Current().LoadAsync<engine::AudioClip>("music/theme");
//   co_await *request;                       // in a routine; decoding runs on the engine's workers
//   auto clip = request->Get<engine::AudioClip>();
#include "engine/bundle/AssetStore.h"
#include "engine/bundle/AssetType.h"
#include "engine/core/Event.h"
#include "engine/core/Routine.h"

#include <filesystem>
#include <memory>
#include <string_view>
#include <vector>

namespace engine {

class Engine;

// An asynchronous load: a wait object that stops waiting once the asset (or nullptr) has arrived, which
// happens on the main thread at the start of a frame.
class ResourceRequest final : public YieldInstruction {
public:
    bool isDone() const { return done_; }
    const std::shared_ptr<AssetObject>& asset() const { return asset_; }
    template <class T> std::shared_ptr<T> Get() const { return std::static_pointer_cast<T>(asset_); }
    bool IsWaiting() override { return !done_; }

private:
    friend class Resources;
    void Complete(std::shared_ptr<AssetObject> asset) {
        asset_ = std::move(asset);
        done_ = true;
    }
    std::shared_ptr<AssetObject> asset_;
    bool done_ = false;
};

class Resources {
public:
    explicit Resources(Engine& engine);
    Resources(const Resources&) = delete;
    Resources& operator=(const Resources&) = delete;

    // The running engine's resources.
    static Resources& Current();

    // nullptr when there is no such resource or it does not decode (a warning says why).
    std::shared_ptr<AssetObject> Load(std::string_view name, AssetType type);
    template <class T> std::shared_ptr<T> Load(std::string_view name) {
        return std::static_pointer_cast<T>(Load(name, AssetTypeOf<T>::value));
    }
    // Reads and decodes on the engine's workers; a resource already loaded answers at once.
    std::shared_ptr<ResourceRequest> LoadAsync(std::string_view name, AssetType type);
    template <class T> std::shared_ptr<ResourceRequest> LoadAsync(std::string_view name) {
        return LoadAsync(name, AssetTypeOf<T>::value);
    }
    std::vector<std::shared_ptr<Sprite>> LoadAllSprites(std::string_view name);

    // Destroys a loaded resource (a texture takes the sprites cut from it along); the next load reads the
    // file again. False when the asset is not one of the loaded resources.
    bool UnloadAsset(const std::shared_ptr<AssetObject>& asset);

private:
    Engine& engine_;
    std::filesystem::path root_;
    AssetStore store_;
    Subscription unloadUnused_;
};

} // namespace engine
