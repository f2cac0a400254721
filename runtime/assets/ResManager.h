#pragma once
// Loads loose resources (images as sprites or textures, XML sprite atlases, sounds, texts, bytes) by a path
// relative to one of four storage roots, caches each under its root name + path, remembers failed paths,
// merges simultaneous requests for one resource, bounds the loads running at once, and releases the engine
// objects it made. A file of the same relative path in the persistent data directory always wins over the
// root a record names. An image may be stored with its bytes reversed under its name + ".txt". A singleton
// on the scene object "[ResManager]", kept across scene loads. Main thread only.
//
//   auto bg = std::make_shared<ResManager::Asset>("ui/bg.png", ResManager::AssetType::Sprite,
//                                                 ResManager::AssetPath::StreamingAssets);
//   ResManager::Instance()->LoadAsset(bg, [](const auto& loaded) { image->SetSprite(loaded->sprite()); });
#include "engine/core/Component.h"
#include "engine/core/Event.h"
#include "engine/core/Math.h"
#include "engine/core/Ref.h"
#include "engine/core/Routine.h"
#include "engine/media/Sprite.h"
#include "engine/media/Texture.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace engine {
class AudioClip;
class TemplateSettings;
class Texture2D;
enum class LoadSceneMode;
} // namespace engine

namespace resident {

class ResManager : public engine::Behaviour {
public:
    enum class AssetType { Sprite = 0, Texture2D = 1, Sprites = 2, AudioClip = 3, Text = 4, Bytes = 5 };
    enum class AssetPath { StreamingAssets = 0, Resources = 1, PersistentData = 2, TemporaryCache = 3 };
    using SpriteMap = std::map<std::string, std::shared_ptr<engine::Sprite>>;

    // One request and, once loaded, the cached resource.
    class Asset {
    public:
        Asset() = default;
        Asset(std::string url_, AssetType type_, AssetPath path_, bool cached_ = false)
            : url(std::move(url_)), type(type_), path(path_), cached(cached_) {}

        std::string url; // relative to the root, "/" separators, with the file extension
        AssetType type = AssetType::Sprite;
        AssetPath path = AssetPath::StreamingAssets;
        std::optional<SpriteMap> sprites; // a sheet's sprites (Sprites)
        std::shared_ptr<engine::Texture2D> texture;
        std::shared_ptr<engine::AudioClip> audioClip;
        std::optional<std::string> text;
        std::optional<std::vector<uint8_t>> bytes;
        engine::SpriteMeshType meshType = engine::SpriteMeshType::FullRect;
        bool textureReadonly = true; // decoded textures drop their CPU copy
        engine::TextureWrapMode warpMode = engine::TextureWrapMode::Clamp;
        bool useSearchPath = true; // the manager's searchPath goes between root and url
        bool cached = false;       // survives DisposeAll(false), and so scene loads

        // The sprite over the whole texture, made on first use when there is a texture: pivot at the centre,
        // 100 pixels per unit, no extrusion, full-rectangle mesh.
        const std::shared_ptr<engine::Sprite>& sprite();
        void sprite(std::shared_ptr<engine::Sprite> value) { _sprite = std::move(value); }
        // The root name of path.
        std::string_view pathName() const;
        // A new sprite over the whole texture with that pivot; null without a texture.
        std::shared_ptr<engine::Sprite> CreateSprite(engine::Vector2 pivot) const;
        void Dispose();

    private:
        std::shared_ptr<engine::Sprite> _sprite;
    };
    using AssetCallback = std::function<void(const std::shared_ptr<Asset>&)>;
    using AssetGroup = std::vector<std::shared_ptr<Asset>>;
    using GroupCallback = std::function<void(const AssetGroup&)>;
    using GroupProgress = std::function<void(const AssetGroup&, float)>;
    using TextureCallback = std::function<void(const std::shared_ptr<engine::Texture2D>&)>;
    using SpriteCallback = std::function<void(const std::shared_ptr<engine::Sprite>&)>;
    using AddressCallback = std::function<void(const std::string& address)>;

    // The roots' address prefixes, worked out once per engine when first asked for.
    class PathUtil {
    public:
        static const std::string& streamingAssetPath(); // the built-in data directory + "/"
        static const std::string& persistentDataPath(); // "file://" + the persistent data directory + "/"
        static const std::string& temporaryCachePath(); // "file://" + the temporary cache directory + "/"
    };
    static const std::string& streamingAssetPath() { return PathUtil::streamingAssetPath(); }
    static const std::string& persistentDataPath() { return PathUtil::persistentDataPath(); }
    static const std::string& temporaryCachePath() { return PathUtil::temporaryCachePath(); }
    // "StreamingAssets", "Resources", "PersistentData", "TemporaryCache"; "Resources" for other values.
    static std::string_view GetPathName(AssetPath path);

    // The manager; creates it when none is live.
    static ResManager* Instance();
    // Whether a live manager exists; never creates one.
    static bool IsInited();

    // Settings. maxLoadingCount is clamped when the component wakes: above 20 to 20, below 2 to 1.
    std::string searchPath;
    bool disposeAssetsOnSceneLoad = true;
    bool priorityLoadEncrypted = false; // try the reversed ".txt" file first
    int maxLoadingCount = 5;
    bool debug = true;
    // Template settings: the five above, by name.
    void Configure(const engine::TemplateSettings& settings);

    // Cached and failed keys are answered inside the call; either callback may be empty.
    void LoadAsset(const std::shared_ptr<Asset>& asset, AssetCallback onLoaded = nullptr,
                   AssetCallback onLoadFailed = nullptr);
    // Loads every record; onProgress after each answer, then onLoaded once all are answered, failures
    // included. The array handed back holds the loaded records in the order they were answered. An empty
    // group is never answered.
    void LoadGroup(const AssetGroup& assetGroup, GroupCallback onLoaded, GroupProgress onProgress = nullptr);
    // The cached record, null when there is none.
    std::shared_ptr<Asset> GetAsset(const std::string& url, AssetPath path) const;

    // Releases the record's objects and drops it from the cache.
    void DisposeAsset(Asset& asset);
    void DisposeAsset(const std::string& url, AssetPath path);
    // The first cached record holding the texture.
    void DisposeAsset(const std::shared_ptr<engine::Texture2D>& texture);
    // The record of the sprite's texture.
    void DisposeAsset(const std::shared_ptr<engine::Sprite>& sprite);
    // Forgets the key, loaded or failed, releasing nothing.
    void RemoveAssetDontDispose(const std::string& url, AssetPath path);
    void RemoveFailedAsset(const std::string& url, AssetPath path);
    void ClearFailedAssets();
    // Stops every load without answering it and releases every cached record (only those not marked
    // cached, with containCache false); no key stays loading or failed.
    void DisposeAll(bool containCache);

    // One image from the persistent data directory, else the built-in data directory, handed over
    // uncached: the caller owns it. Without onLoaded the file is read and nothing decoded.
    void LoadTexture2DFromStreamingAsset(const std::string& url, TextureCallback onLoaded, bool readOnly = true,
                                         AddressCallback onLoadFailed = nullptr, bool useSearchPath = true);
    // The same, as a readable texture under a sprite over all of it (100 pixels per unit, no extrusion).
    void LoadSpriteFromStreamingAsset(const std::string& url, SpriteCallback onLoaded,
                                      engine::Vector2 pivot = {0.5f, 0.5f}, AddressCallback onLoadFailed = nullptr,
                                      bool useSearchPath = true,
                                      engine::SpriteMeshType meshType = engine::SpriteMeshType::FullRect);

    // Fills asset.sprites from an XML atlas description cut from asset.texture. False, leaving the record's
    // sprites unset, when the text is no atlas: not XML, no "TextureAtlas" element, a sprite without one of
    // its five attributes or with a number that does not parse, or a rectangle outside the texture.
    static bool ReadSpritesByXML(std::string_view config, Asset& asset);

protected:
    void Awake() override;
    void FixedUpdate() override;

private:
    // A request for a key being loaded, answered from the sets at a fixed step.
    struct Waiter {
        std::shared_ptr<Asset> asset;
        AssetCallback onLoaded, onLoadFailed;
    };

    static std::string KeyOf(const Asset& asset);
    static std::shared_ptr<Asset> Find(const std::map<std::string, std::shared_ptr<Asset>>& set,
                                       const std::string& key);
    // The address prefix of the record: the persistent one when the file is there, whatever the root.
    std::string GetPath(const Asset& asset) const;
    void CheckReadonly(const Asset& cached, const Asset& asked, std::string_view linePrefix) const;
    // Answers a key that has failed or is loaded, or queues the request behind the running load of its key;
    // false, leaving the callbacks untouched, when no set holds the key.
    bool AnswerKnown(const std::shared_ptr<Asset>& asset, AssetCallback& onLoaded, AssetCallback& onLoadFailed,
                     std::string_view mismatchPrefix);
    engine::Routine LoadAssetAsyn(std::shared_ptr<Asset> asset, AssetCallback onLoaded, AssetCallback onLoadFailed);
    engine::Routine LoadFromResources(std::shared_ptr<Asset> asset, AssetCallback onLoaded, AssetCallback onLoadFailed);
    engine::Routine LoadFromFile(std::shared_ptr<Asset> asset, AssetCallback onLoaded, AssetCallback onLoadFailed);
    engine::Routine Decode(std::shared_ptr<Asset> asset, std::vector<uint8_t> bytes, bool reversed,
                           AssetCallback onLoaded, AssetCallback onLoadFailed);
    engine::Routine LoadingSpritesByXML(std::string config, std::shared_ptr<Asset> asset, AssetCallback onLoaded,
                                        AssetCallback onLoadFailed);
    engine::Routine LoadTexture2DAsyn(std::string address, bool readOnly, TextureCallback onLoaded,
                                      AddressCallback onLoadFailed);
    // Ends a load: clears the loading mark, then caches and answers the record, or marks it failed.
    void Report(const std::shared_ptr<Asset>& asset, bool loaded, const AssetCallback& onLoaded,
                const AssetCallback& onLoadFailed);
    void Release(Asset& asset);
    void Info(std::string_view line) const;
    void Warn(std::string_view line) const;
    void OnSceneLoaded(engine::LoadSceneMode mode);

    static engine::Ref<ResManager> m_instance;
    std::map<std::string, std::shared_ptr<Asset>> m_LoadedKV;
    std::map<std::string, std::shared_ptr<Asset>> m_LoadFailedKV;
    std::map<std::string, std::shared_ptr<Asset>> m_LoadingAssets;
    int m_CurrentCount = 0;
    std::vector<Waiter> _waiters;
    // Counts DisposeAll calls, so that work cut short by one (from inside a callback) answers nothing more
    // and gives back no slot it no longer holds.
    unsigned _disposals = 0;
    engine::Subscription _sceneLoaded;
};

} // namespace resident
