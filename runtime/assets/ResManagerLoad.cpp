// The resource manager's load routine: a slot, then the built-in resources or the stored file (directly
// from disk, else through the URL reader), then decoding by type.
#include "runtime/assets/ResManager.h"

#include "engine/bundle/Resources.h"
#include "engine/bundle/TextAsset.h"
#include "engine/core/Application.h"
#include "engine/media/AudioClip.h"
#include "engine/media/Texture2D.h"
#include "runtime/assets/FileBytes.h"
#include "runtime/assets/StoredFile.h"

namespace resident {
namespace {

constexpr std::string_view kLoadCount = "ResManager>>>>> Load CurrentCount :";
constexpr std::string_view kLoadStart = "ResManager>>>>> Load Start :";
constexpr std::string_view kLoadSuccess = "ResManager>>>>> Load Success :";
constexpr std::string_view kLoadedMismatch = "ResManager>>>>> ";
constexpr std::string_view kAtlasEnding = ".xml";

// "ui/icons/ok.png" gives "ok.png"; a url without a slash is returned whole.
std::string AfterLastSlash(const std::string& url) {
    const auto slash = url.rfind('/');
    return slash == std::string::npos ? url : url.substr(slash + 1);
}

// Text and Bytes are both read out of a TextAsset. LoadFromResources deals with Sprites before it
// asks here. There is no default label, so a compiler can warn when a new type is left out.
engine::AssetType ResourceType(ResManager::AssetType type) {
    switch (type) {
    case ResManager::AssetType::Sprite:
        return engine::AssetType::Sprite;
    case ResManager::AssetType::Texture2D:
        return engine::AssetType::Texture2D;
    case ResManager::AssetType::AudioClip:
        return engine::AssetType::AudioClip;
    case ResManager::AssetType::Sprites:
    case ResManager::AssetType::Text:
    case ResManager::AssetType::Bytes:
        break;
    }
    return engine::AssetType::TextAsset;
}

} // namespace

// Gives only the root and search folder; callers append the file name themselves.
std::string ResManager::GetPath(const Asset& asset) const {
    const std::string search = asset.useSearchPath ? searchPath : std::string();
    const std::string local = engine::Application::Current().persistentDataPath() + "/" + search + asset.url;
    // This comes before the switch, so a copy in the persistent directory wins whichever path the
    // record names, and a reversed copy counts as well.
    if (FileExists(local) || FileExists(local + std::string(stored_file::kReversedSuffix)))
        return PathUtil::persistentDataPath() + search;
    switch (asset.path) {
    case AssetPath::StreamingAssets:
        return PathUtil::streamingAssetPath() + search;
    case AssetPath::PersistentData:
        return PathUtil::persistentDataPath() + search;
    // The search folder is left out for the temporary cache.
    case AssetPath::TemporaryCache:
        return PathUtil::temporaryCachePath();
    // Built-in resources are loaded by url alone, so they need no root.
    case AssetPath::Resources:
        break;
    }
    return {};
}

// Waiting is a loop, not a single test, because several requests can wake on the same frame. With
// a limit of 2 and one slot free, the first to run raises the count to 2 and the next finds it
// full and waits another frame.
engine::Routine ResManager::LoadAssetAsyn(std::shared_ptr<Asset> asset, AssetCallback onLoaded,
                                          AssetCallback onLoadFailed) {
    // LoadAsset has found the key in none of the sets.
    while (m_CurrentCount >= maxLoadingCount)
        co_await engine::NextFrame{};
    // Meanwhile a load of the same key may have ended, or taken a slot first: this request then joins it, so
    // that one key is never loaded twice (which would leave the first record with nothing to release it by).
    if (AnswerKnown(asset, onLoaded, onLoadFailed, kLoadedMismatch))
        co_return;
    // Nothing is awaited between the tests above and the entry in m_LoadingAssets, so no other
    // routine can take the slot or start the same key in between.
    ++m_CurrentCount;
    // Compared again after the load. If the number has changed, the count no longer includes this
    // load, and lowering it once more would free a slot that another load holds.
    const unsigned disposals = _disposals;
    Info(std::string(kLoadCount) + std::to_string(m_CurrentCount));
    // Must be entered before the first co_await below, since that is where other requests get to
    // run and need to find this key as loading.
    m_LoadingAssets[KeyOf(*asset)] = asset;

    // Both branches lead to Report on their own, success or failure, so only the slot is left to
    // give back afterwards.
    if (asset->path == AssetPath::Resources)
        co_await LoadFromResources(asset, onLoaded, onLoadFailed);
    else
        co_await LoadFromFile(asset, onLoaded, onLoadFailed);

    if (disposals != _disposals)
        co_return; // a DisposeAll from a callback took the slot back already
    --m_CurrentCount;
    Info(std::string(kLoadCount) + std::to_string(m_CurrentCount));
}

// Sprites come in one synchronous call; the other types wait on an asynchronous request. Both ways
// end in Report.
engine::Routine ResManager::LoadFromResources(std::shared_ptr<Asset> asset, AssetCallback onLoaded,
                                              AssetCallback onLoadFailed) {
    auto& resources = engine::Resources::Current();
    if (asset->type == AssetType::Sprites) {
        auto all = resources.LoadAllSprites(asset->url);
        if (!all.empty()) {
            // The map is created only when there is something to put in it, so a failed load
            // leaves asset->sprites unset. Sprites of the same name overwrite each other, the last
            // one staying.
            asset->sprites.emplace();
            for (auto& sprite : all)
                (*asset->sprites)[sprite->name()] = sprite;
        }
        Report(asset, !all.empty(), onLoaded, onLoadFailed);
        co_return;
    }
    auto request = resources.LoadAsync(asset->url, ResourceType(asset->type));
    co_await *request;
    const auto& object = request->asset();
    // A null object skips the switch and is reported as a failure at the end.
    if (object) {
        // The casts below are unchecked. They rely on ResourceType having asked for the engine
        // type that matches each case, so the two switches must change together.
        switch (asset->type) {
        case AssetType::Sprite: {
            auto sprite = std::static_pointer_cast<engine::Sprite>(object);
            // Read before the next line moves the sprite away.
            asset->texture = sprite->texture();
            asset->sprite(std::move(sprite));
            break;
        }
        case AssetType::Texture2D:
            asset->texture = std::static_pointer_cast<engine::Texture2D>(object);
            break;
        case AssetType::AudioClip:
            asset->audioClip = std::static_pointer_cast<engine::AudioClip>(object);
            break;
        case AssetType::Text:
            asset->text = std::static_pointer_cast<engine::TextAsset>(object)->text();
            break;
        case AssetType::Bytes: {
            auto bytes = std::static_pointer_cast<engine::TextAsset>(object)->bytes();
            // Copies the data, so the record's bytes don't depend on the TextAsset staying loaded.
            asset->bytes.emplace(bytes.begin(), bytes.end());
            break;
        }
        case AssetType::Sprites:
            break;
        }
    }
    Report(asset, object != nullptr, onLoaded, onLoadFailed);
}

// Tries the disk first, then the URL reader, both with the same list of names, and passes what it
// finds to Decode. The record is answered here only when neither finds a file.
engine::Routine ResManager::LoadFromFile(std::shared_ptr<Asset> asset, AssetCallback onLoaded,
                                         AssetCallback onLoadFailed) {
    const std::string root(asset->pathName());
    Info(std::string(kLoadStart) + root + "->" + asset->url);
    const std::string address = GetPath(*asset) + asset->url;
    const auto names = stored_file::NamesOf(address, priorityLoadEncrypted, asset->type == AssetType::Sprites);

    // Sounds always go through the URL reader, so there is no point reading them here.
    if (asset->type != AssetType::AudioClip)
        if (auto found = stored_file::ReadEither(names)) {
            Info(std::string(kLoadSuccess) + root + "->" + asset->url);
            co_await engine::NextFrame{}; // loads started together decode on different frames
            co_await Decode(asset, std::move(found->bytes), found->reversed, onLoaded, onLoadFailed);
            co_return;
        }

    // Sounds come straight here; other types arrive only after the direct read found nothing.
    std::optional<stored_file::Found> found;
    co_await stored_file::ReadEitherUrl(names, found);
    if (!found) {
        Report(asset, false, onLoaded, onLoadFailed);
        co_return;
    }
    Info(std::string(kLoadSuccess) + address);
    co_await Decode(asset, std::move(found->bytes), found->reversed, onLoaded, onLoadFailed);
}

// Fills the member of the record that fits its type. A case that can't produce its result breaks
// with loaded still false, so the Report at the end tells of the failure; only the atlas case
// returns before it.
engine::Routine ResManager::Decode(std::shared_ptr<Asset> asset, std::vector<uint8_t> bytes, bool reversed,
                                   AssetCallback onLoaded, AssetCallback onLoadFailed) {
    bool loaded = false;
    switch (asset->type) {
    case AssetType::Sprite:
    case AssetType::Texture2D: {
        auto texture = stored_file::DecodeImage(std::move(bytes), reversed, asset->textureReadonly);
        if (!texture)
            break;
        // Named before the sprite is made, because the sprite takes its name from the texture.
        texture->SetName(AfterLastSlash(asset->url));
        if (asset->type == AssetType::Texture2D) {
            texture->SetWrapMode(asset->warpMode);
        } else {
            // Clamping keeps filtering at a sprite's edge from picking up pixels of the opposite
            // edge. A plain texture takes the mode its record asks for instead.
            texture->SetWrapMode(engine::TextureWrapMode::Clamp);
            auto sprite = engine::Sprite::Create(
                texture, {0, 0, static_cast<float>(texture->width()), static_cast<float>(texture->height())},
                {0.5f, 0.5f}, 100, 1, asset->meshType);
            sprite->SetName(texture->name());
            asset->sprite(std::move(sprite));
        }
        // Moved last, since the sprite branch above still uses the local pointer. For a sprite,
        // the record then holds both the sprite and its texture.
        asset->texture = std::move(texture);
        loaded = true;
        break;
    }
    case AssetType::Sprites:
        // The comparison is case-sensitive: "ui/main.XML" or "ui/main.json" breaks out with loaded
        // false and is reported as failed.
        if (asset->url.ends_with(kAtlasEnding)) {
            // The atlas loader answers for itself.
            co_await LoadingSpritesByXML(std::string(bytes.begin(), bytes.end()), asset, onLoaded, onLoadFailed);
            // Going on to the Report below would answer the same request twice.
            co_return;
        }
        break;
    case AssetType::AudioClip:
        asset->audioClip = engine::AudioClip::Decode(std::move(bytes), asset->url, true);
        loaded = asset->audioClip != nullptr;
        break;
    case AssetType::Text:
        // The bytes are taken over one by one with no conversion, so a byte order mark would stay
        // in the text. An empty file counts as loaded and gives an empty text.
        asset->text.emplace(bytes.begin(), bytes.end());
        loaded = true;
        break;
    case AssetType::Bytes:
        asset->bytes = std::move(bytes);
        loaded = true;
        break;
    }
    Report(asset, loaded, onLoaded, onLoadFailed);
}

} // namespace resident
