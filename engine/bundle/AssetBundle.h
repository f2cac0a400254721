#pragma once
// A loaded asset bundle: the bytes of a bundle file and the assets loaded from it by name and type
// (AssetType.h). Each asset is decoded on its first load and answered as the same object after that, until
// the bundle is unloaded. Main thread only.
//
//   std::string error;
//   auto bundle = engine::AssetBundle::LoadFromMemory(std::move(bytes), &error);   // nullptr: no bundle
//   auto clip = bundle->LoadAsset<engine::AudioClip>("click");                    // nullptr: none of that name
//   bundle->Unload(false);   // keeps the clip working for whoever holds it; Unload(true) destroys it
#include "engine/bundle/AssetStore.h"
#include "engine/bundle/AssetType.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

class AssetBundle {
public:
    // nullptr, with *error set, when the bytes are no well-formed bundle.
    static std::shared_ptr<AssetBundle> LoadFromMemory(std::vector<uint8_t> bytes, std::string* error = nullptr);

    // Every entry name once, in file order.
    std::vector<std::string> GetAllAssetNames() const;
    bool Contains(std::string_view name) const;

    // nullptr when the bundle holds no such asset, it does not decode (a warning says why), or the bundle is
    // unloaded.
    std::shared_ptr<AssetObject> LoadAsset(std::string_view name, AssetType type);
    template <class T> std::shared_ptr<T> LoadAsset(std::string_view name) {
        return std::static_pointer_cast<T>(LoadAsset(name, AssetTypeOf<T>::value));
    }
    // The sprites of the sheet of that name, or the one sprite over the whole texture.
    std::vector<std::shared_ptr<Sprite>> LoadAllSprites(std::string_view name);

    // Frees the bundle's bytes. With unloadAllLoadedObjects, every asset loaded from it is destroyed too;
    // otherwise they live on for their holders. Nothing loads from an unloaded bundle.
    void Unload(bool unloadAllLoadedObjects);
    bool isUnloaded() const { return unloaded_; }

    AssetBundle(const AssetBundle&) = delete;
    AssetBundle& operator=(const AssetBundle&) = delete;

private:
    AssetBundle(std::vector<uint8_t> bytes, std::vector<BundleEntry> entries);
    std::optional<std::vector<uint8_t>> Payload(EntryType type, std::string_view name) const;

    std::vector<uint8_t> bytes_;
    std::vector<BundleEntry> entries_;
    AssetStore store_;
    bool unloaded_ = false;
};

} // namespace engine
