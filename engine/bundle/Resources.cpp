/*
 * Loads files under the package's Resources folder, with store_ holding the loaded objects.
 * Synchronous loads go to store_, which fetches bytes through the ReadResource callback it was
 * built with. LoadAsync splits the work: a worker reads and decodes from its own copies of root,
 * name and entry list, then a posted callback hands the objects to store_ and completes the
 * request. The worker part must not touch store_, which belongs to the main thread.
 */
#include "engine/bundle/Resources.h"

#include "engine/bundle/EntryDecoder.h"
#include "engine/core/Engine.h"
#include "engine/io/Files.h"
#include "engine/media/AssetObject.h"

#include <array>

namespace engine {
namespace {

// The order is the search order: with both bg.png and bg.jpg present, "bg" finds the PNG.
std::vector<std::string_view> Extensions(EntryType type) {
    switch (type) {
    case EntryType::Texture:
        return {".png", ".jpg", ".jpeg"};
    case EntryType::SpriteSheet:
        return {".sheet.json"};
    case EntryType::AudioClip:
        return {".wav", ".ogg"};
    case EntryType::Text:
        return {".txt", ".json", ".xml", ".csv"};
    case EntryType::Bytes:
        return {".bytes"};
    case EntryType::Template:
        return {".json"};
    case EntryType::Font:
        return {".ttf", ".otf", ".ttc"};
    // With no extension to try, Resolve finds no file for a manifest.
    case EntryType::Manifest:
        return {};
    }
    return {};
}

// A name stays inside the folder: relative, without ".." segments, backslashes or NUL.
bool SafeName(std::string_view name) {
    if (name.empty() || name.front() == '/' || name.find('\\') != std::string_view::npos ||
        name.find('\0') != std::string_view::npos)
        return false;
    std::size_t start = 0;
    // Compares whole segments, so "a/../b" is refused but "a..b" passes. After a trailing slash
    // start equals the size, which substr still accepts as an empty segment.
    while (start <= name.size()) {
        std::size_t end = name.find('/', start);
        if (end == std::string_view::npos)
            end = name.size();
        if (name.substr(start, end - start) == "..")
            return false;
        start = end + 1;
    }
    return true;
}

std::optional<std::filesystem::path> Resolve(const std::filesystem::path& root, EntryType type, std::string_view name) {
    if (!SafeName(name))
        return std::nullopt;
    // The error code overload does not throw, so a path that cannot be examined counts as no file.
    std::error_code ec;
    auto exists = [&](const std::filesystem::path& p) { return std::filesystem::is_regular_file(p, ec); };
    const std::string base(name);
    // This pass goes first so that "ui/bg.png" means that very file. If it does not exist, the
    // next pass still tries the name with each extension added, as in "ui/bg.png.png".
    for (auto ext : Extensions(type)) // a name that already ends in the extension names the file itself
        if (base.size() > ext.size() && base.ends_with(ext) && exists(root / base))
            return root / base;
    for (auto ext : Extensions(type))
        if (auto p = root / (base + std::string(ext)); exists(p))
            return p;
    return std::nullopt;
}

std::optional<std::vector<uint8_t>> ReadResource(const std::filesystem::path& root, EntryType type,
                                                 std::string_view name) {
    auto path = Resolve(root, type, name);
    if (!path)
        return std::nullopt;
    return ReadFileBytes(*path);
}

// What a worker decoded for one entry.
struct Decoded {
    // A null object with its error text is a failed decode, carried back so that store_ hears of
    // it on the main thread.
    EntryType type;
    std::shared_ptr<AssetObject> object;
    std::string error;
};

} // namespace

// The store callback takes a copy of root_, so root_ has to stay declared before store_ in the
// class: members are initialised in declaration order.
Resources::Resources(Engine& engine)
    : engine_(engine), root_(std::filesystem::path(engine.App().dataPath()) / "Resources"),
      store_("Resources",
             [root = root_](EntryType type, std::string_view name) { return ReadResource(root, type, name); }),
      unloadUnused_(engine.unloadUnusedAssets.Subscribe([this] { store_.DropUnused(); })) {}

Resources& Resources::Current() {
    return Engine::Current().Extension<Resources>();
}

std::shared_ptr<AssetObject> Resources::Load(std::string_view name, AssetType type) {
    return store_.Load(name, type);
}

std::vector<std::shared_ptr<Sprite>> Resources::LoadAllSprites(std::string_view name) {
    return store_.LoadAllSprites(name);
}

bool Resources::UnloadAsset(const std::shared_ptr<AssetObject>& asset) {
    return store_.Unload(asset);
}

std::shared_ptr<ResourceRequest> Resources::LoadAsync(std::string_view name, AssetType type) {
    auto request = std::make_shared<ResourceRequest>();
    std::vector<EntryType> missing;
    // One asset type can draw on several entries; those already in store_ are not read again.
    for (EntryType entry : AssetStore::EntriesOf(type))
        if (!store_.Has(entry, name))
            missing.push_back(entry);
    // The request is complete before it is returned here, with nullptr for a name that leaves the
    // folder.
    if (missing.empty() || !SafeName(name)) {
        request->Complete(SafeName(name) ? store_.Load(name, type) : nullptr);
        return request;
    }
    // The name is copied because the caller's view may be gone when the job runs, and the shared
    // request stays alive even if the caller drops it.
    engine_.Workers().Submit(
        [this, request, type, missing = std::move(missing), name = std::string(name), root = root_] {
            std::vector<Decoded> decoded;
            for (EntryType entry : missing)
                if (auto bytes = ReadResource(root, entry, name)) {
                    Decoded d{entry, nullptr, {}};
                    d.object = DecodeEntry(entry, std::move(*bytes), name, &d.error);
                    decoded.push_back(std::move(d));
                }
            // The engine outlives its workers' jobs, and with it this extension.
            engine_.Post([this, request, type, name, decoded = std::move(decoded)]() mutable {
                bool failed = false;
                // The |= does not short-circuit, so each decoded object is offered to store_ even
                // after an earlier one failed.
                for (auto& d : decoded)
                    failed |= !store_.Adopt(d.type, name, std::move(d.object), d.error);
                request->Complete(failed ? nullptr : store_.Load(name, type));
            });
        });
    return request;
}

} // namespace engine
