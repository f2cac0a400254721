#pragma once
// Internal to engine/bundle: the typed loads shared by AssetBundle and Resources. A store reads entries from
// its source, decodes each once and keeps it under its name and type, so that every load of one asset
// answers the same object; sprites are cut from the cached texture.
#include "engine/bundle/AssetType.h"
#include "engine/bundle/BundleFile.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

class AssetObject;

class AssetStore {
public:
    // The payload of an entry; nullopt when the source has none of that type and name.
    using Source = std::function<std::optional<std::vector<uint8_t>>(EntryType, std::string_view name)>;

    // owner names the store in log lines ("AssetBundle", "Resources").
    AssetStore(std::string owner, Source source) : owner_(std::move(owner)), source_(std::move(source)) {}

    // nullptr when there is no such asset or it does not decode (which writes a warning).
    std::shared_ptr<AssetObject> Load(std::string_view name, AssetType type);
    // The sheet's sprites, or a sprite over the whole texture; empty when there is neither.
    std::vector<std::shared_ptr<Sprite>> LoadAllSprites(std::string_view name);

    // The entries a load of that type may read, in the order it reads them.
    static std::vector<EntryType> EntriesOf(AssetType type);
    bool Has(EntryType type, std::string_view name) const;
    // Takes the result of a DecodeEntry (EntryDecoder.h) run elsewhere (on a worker): keeps the object unless one is
    // kept already, or, for a failed decode (null), writes the warning a load would. False for a failed decode.
    bool Adopt(EntryType type, std::string_view name, std::shared_ptr<AssetObject> object, const std::string& error);

    // Destroys the object and forgets it; a texture takes the sprites cut from it along. False when the
    // store does not hold it.
    bool Unload(const std::shared_ptr<AssetObject>& object);
    // Forgets everything, destroying it first when destroy is set.
    void Clear(bool destroy);
    // Forgets what nobody else holds.
    void DropUnused();

private:
    // nullptr when absent or undecodable; *present tells the two apart.
    std::shared_ptr<AssetObject> Entry(EntryType type, std::string_view name, bool* present = nullptr);
    void ReportFailure(EntryType type, std::string_view name, const std::string& error) const;

    std::string owner_;
    Source source_;
    std::map<std::string, std::shared_ptr<AssetObject>, std::less<>> entries_; // by type byte + name
    std::map<std::string, std::vector<std::shared_ptr<Sprite>>, std::less<>> sprites_;
};

} // namespace engine
