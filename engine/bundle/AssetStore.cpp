/*
 * Turns raw entries into shared asset objects and keeps them in two caches, one for decoded
 * entries and one for lists of sprites. Load goes through Entry, which looks in the cache before
 * it asks the source and decodes. Sprites take a second stage: LoadAllSprites gets the texture and
 * perhaps a sheet through Entry, then caches the finished list. Unload, Clear and DropUnused have
 * to treat both caches together, since sprites refer to textures.
 */
#include "engine/bundle/AssetStore.h"

#include "engine/bundle/EntryDecoder.h"
#include "engine/bundle/SpriteSheet.h"
#include "engine/core/Log.h"
#include "engine/media/Texture2D.h"

#include <algorithm>

namespace engine {
namespace {

// The leading type byte keeps a texture and a sprite sheet of the same name apart, and makes the
// static casts in LoadAllSprites valid.
std::string Key(EntryType type, std::string_view name) {
    std::string key(1, static_cast<char>(type));
    key += name;
    return key;
}

} // namespace

std::vector<EntryType> AssetStore::EntriesOf(AssetType type) {
    switch (type) {
    case AssetType::Texture2D:
        return {EntryType::Texture};
    case AssetType::Sprite:
        return {EntryType::Texture, EntryType::SpriteSheet};
    case AssetType::AudioClip:
        return {EntryType::AudioClip};
    case AssetType::TextAsset:
        return {EntryType::Text, EntryType::Bytes};
    case AssetType::Template:
        return {EntryType::Template};
    case AssetType::Font:
        return {EntryType::Font};
    case AssetType::Manifest:
        return {EntryType::Manifest};
    }
    return {};
}

// Tells whether the entry is decoded and cached, not whether the source could supply it.
bool AssetStore::Has(EntryType type, std::string_view name) const {
    return entries_.count(Key(type, name)) != 0;
}

bool AssetStore::Adopt(EntryType type, std::string_view name, std::shared_ptr<AssetObject> object,
                       const std::string& error) {
    if (!object) {
        ReportFailure(type, name, error);
        return false;
    }
    // emplace leaves an object that is already cached in place, so earlier holders and later loads
    // still share one; the new object is then let go and the answer is still true.
    entries_.emplace(Key(type, name), std::move(object));
    return true;
}

void AssetStore::ReportFailure(EntryType type, std::string_view name, const std::string& error) const {
    Log::Warning(owner_ + ": " + std::string(EntryTypeName(type)) + " '" + std::string(name) +
                 "' couldn't be decoded: " + error);
}

// A null result with *present true means the entry exists but failed to decode. Failures are not
// cached, so the next load tries again and warns again.
std::shared_ptr<AssetObject> AssetStore::Entry(EntryType type, std::string_view name, bool* present) {
    auto key = Key(type, name);
    if (present)
        *present = true;
    if (auto it = entries_.find(key); it != entries_.end())
        return it->second;
    auto payload = source_(type, name);
    if (!payload) {
        if (present)
            *present = false;
        return nullptr;
    }
    std::string error;
    auto object = DecodeEntry(type, std::move(*payload), std::string(name), &error);
    if (!object) {
        ReportFailure(type, name, error);
        return nullptr;
    }
    return entries_.emplace(std::move(key), std::move(object)).first->second;
}

std::shared_ptr<AssetObject> AssetStore::Load(std::string_view name, AssetType type) {
    switch (type) {
    case AssetType::Sprite: {
        auto sprites = LoadAllSprites(name);
        return sprites.empty() ? nullptr : sprites.front();
    }
    case AssetType::TextAsset: {
        auto text = Entry(EntryType::Text, name);
        // The bytes entry is tried both when there is no text entry and when the text entry failed
        // to decode.
        return text ? text : Entry(EntryType::Bytes, name);
    }
    default:
        return Entry(EntriesOf(type).front(), name);
    }
}

std::vector<std::shared_ptr<Sprite>> AssetStore::LoadAllSprites(std::string_view name) {
    if (auto it = sprites_.find(name); it != sprites_.end())
        return it->second;
    auto texture = std::static_pointer_cast<Texture2D>(Entry(EntryType::Texture, name));
    if (!texture)
        return {};
    std::vector<std::shared_ptr<Sprite>> sprites;
    bool hasSheet = false;
    auto sheet = std::static_pointer_cast<SpriteSheet>(Entry(EntryType::SpriteSheet, name, &hasSheet));
    // Without this test a broken sheet would look like a missing one and give a sprite over the
    // whole texture.
    if (hasSheet && !sheet)
        return {}; // a sheet that does not parse cuts nothing
    if (sheet) {
        std::string error;
        auto cut = sheet->Cut(texture, &error);
        if (!cut) {
            Log::Warning(owner_ + ": sprite sheet '" + std::string(name) + "' couldn't be cut: " + error);
            return {};
        }
        sprites = std::move(*cut);
    } else {
        auto whole = Sprite::Create(
            texture, {0, 0, static_cast<float>(texture->width()), static_cast<float>(texture->height())}, {0.5f, 0.5f});
        if (!whole)
            return {};
        sprites.push_back(std::move(whole));
    }
    // Only a finished list is cached; after the early returns above, the next call starts over,
    // though a decoded texture stays in entries_.
    return sprites_.emplace(std::string(name), std::move(sprites)).first->second;
}

bool AssetStore::Unload(const std::shared_ptr<AssetObject>& object) {
    if (!object)
        return false;
    bool held = false;
    // Unloading a texture destroys every sprite cut from it. Unloading one sprite destroys that
    // sprite alone but forgets its whole list, so the others live on for their holders and the
    // next load cuts new ones.
    std::erase_if(sprites_, [&](auto& pair) {
        auto& list = pair.second; // every sprite of a list is cut from one texture
        bool cutFromIt = !list.empty() && list.front()->texture() == object;
        bool holdsIt = std::any_of(list.begin(), list.end(), [&](const auto& s) { return s == object; });
        if (cutFromIt)
            for (auto& s : list)
                s->Destroy();
        held = held || holdsIt;
        return cutFromIt || holdsIt;
    });
    auto entry =
        std::find_if(entries_.begin(), entries_.end(), [&](const auto& pair) { return pair.second == object; });
    if (entry != entries_.end()) {
        entries_.erase(entry);
        held = true;
    }
    if (held)
        object->Destroy();
    return held;
}

void AssetStore::Clear(bool destroy) {
    if (destroy) {
        for (auto& [name, list] : sprites_)
            for (auto& s : list)
                s->Destroy();
        for (auto& [key, object] : entries_)
            object->Destroy();
    }
    sprites_.clear();
    entries_.clear();
}

void AssetStore::DropUnused() {
    // Sprites first: dropping them lets go of their textures.
    std::erase_if(sprites_, [](const auto& pair) {
        // A count of 1 is the store's own reference. One sprite held elsewhere keeps its whole
        // list, so later loads still answer the same objects. The pairs are taken by reference
        // because a copy would raise the counts.
        return std::all_of(pair.second.begin(), pair.second.end(), [](const auto& s) { return s.use_count() == 1; });
    });
    std::erase_if(entries_, [](const auto& pair) { return pair.second.use_count() == 1; });
}

} // namespace engine
