/*
 * Serves assets out of a bundle held in memory. The table is read once at load; after that the
 * store asks Payload for an entry's bytes when an asset is first wanted, and decodes and caches
 * the result itself. Unload empties all of this and sets a flag that makes later loads answer
 * nothing.
 */
#include "engine/bundle/AssetBundle.h"

#include "engine/media/AssetObject.h"

#include <algorithm>

namespace engine {

std::shared_ptr<AssetBundle> AssetBundle::LoadFromMemory(std::vector<uint8_t> bytes, std::string* error) {
    auto entries = ReadBundleTable(bytes, error);
    if (!entries)
        return nullptr;
    return std::shared_ptr<AssetBundle>(new AssetBundle(std::move(bytes), std::move(*entries)));
}

// The store's source captures this, so the bundle must stay at one address; copying is deleted for
// the class.
AssetBundle::AssetBundle(std::vector<uint8_t> bytes, std::vector<BundleEntry> entries)
    : bytes_(std::move(bytes)), entries_(std::move(entries)),
      store_("AssetBundle", [this](EntryType type, std::string_view name) { return Payload(type, name); }) {}

std::optional<std::vector<uint8_t>> AssetBundle::Payload(EntryType type, std::string_view name) const {
    auto it = std::find_if(entries_.begin(), entries_.end(),
                           [&](const BundleEntry& e) { return e.type == type && e.name == name; });
    if (it == entries_.end())
        return std::nullopt;
    // Offset and size are not checked here: they must lie within bytes_, as the table describes
    // it.
    auto begin = bytes_.begin() + static_cast<std::ptrdiff_t>(it->offset);
    return std::vector<uint8_t>(begin, begin + static_cast<std::ptrdiff_t>(it->size));
}

std::vector<std::string> AssetBundle::GetAllAssetNames() const {
    std::vector<std::string> names;
    for (auto& e : entries_)
        if (std::find(names.begin(), names.end(), e.name) == names.end())
            names.push_back(e.name);
    return names;
}

bool AssetBundle::Contains(std::string_view name) const {
    return std::any_of(entries_.begin(), entries_.end(), [&](const BundleEntry& e) { return e.name == name; });
}

std::shared_ptr<AssetObject> AssetBundle::LoadAsset(std::string_view name, AssetType type) {
    return unloaded_ ? nullptr : store_.Load(name, type);
}

std::vector<std::shared_ptr<Sprite>> AssetBundle::LoadAllSprites(std::string_view name) {
    if (unloaded_)
        return {};
    return store_.LoadAllSprites(name);
}

// The choice holds for good: after Unload(false) the store has forgotten its objects, so a later
// Unload(true) destroys none of them.
void AssetBundle::Unload(bool unloadAllLoadedObjects) {
    store_.Clear(unloadAllLoadedObjects);
    bytes_ = {};
    entries_.clear();
    unloaded_ = true;
}

} // namespace engine
