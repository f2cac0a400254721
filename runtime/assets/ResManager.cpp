// The resource manager's cache: the singleton, requests, groups and releases. The loads themselves are in
// ResManagerLoad.cpp, the atlas and direct texture loaders in ResManagerAtlas.cpp.
#include "runtime/assets/ResManager.h"

#include "engine/bundle/Resources.h"
#include "engine/core/Application.h"
#include "engine/core/Engine.h"
#include "engine/core/Log.h"
#include "engine/core/Template.h"
#include "engine/media/AudioClip.h"
#include "engine/media/Texture2D.h"
#include "runtime/Managers.h"

namespace resident {
namespace {

constexpr std::string_view kObjectName = "[ResManager]";
constexpr int kMostLoadingCount = 20;
constexpr std::string_view kPersistentDataPath = "ResManager>>>>> persistentDataPath :";
constexpr std::string_view kDisposeAsset = "ResManager>>>>> Dispose Asset:";
constexpr std::string_view kReadonlyMismatch = "已加载:";
constexpr std::string_view kReadonlyMismatchTail = ",但textureReadonly不一致!";

// The prefixes of one engine's roots.
struct Prefixes {
    explicit Prefixes(engine::Engine& engine)
        : streaming(engine.App().streamingAssetsPath() + "/"),
          persistent("file://" + engine.App().persistentDataPath() + "/"),
          cache("file://" + engine.App().temporaryCachePath() + "/") {}
    std::string streaming, persistent, cache;
};

const Prefixes& RootPrefixes() {
    return engine::Engine::Current().Extension<Prefixes>();
}

engine::Rect WholeTexture(const engine::Texture2D& texture) {
    return {0, 0, static_cast<float>(texture.width()), static_cast<float>(texture.height())};
}

} // namespace

// ---- Records ----

const std::shared_ptr<engine::Sprite>& ResManager::Asset::sprite() {
    // Built on demand and kept in _sprite, so repeated calls share one sprite; without a texture
    // nothing is stored and a later call tries again.
    if (!_sprite && texture)
        _sprite = engine::Sprite::Create(texture, WholeTexture(*texture), {0.5f, 0.5f}, 100, 0,
                                         engine::SpriteMeshType::FullRect);
    return _sprite;
}

std::string_view ResManager::Asset::pathName() const {
    return GetPathName(path);
}

// Unlike sprite(), the result is not kept in the record, so Release does not destroy it.
std::shared_ptr<engine::Sprite> ResManager::Asset::CreateSprite(engine::Vector2 pivot) const {
    if (!texture)
        return nullptr;
    return engine::Sprite::Create(texture, WholeTexture(*texture), pivot, 100, 0, engine::SpriteMeshType::FullRect);
}

void ResManager::Asset::Dispose() {
    ResManager::Instance()->DisposeAsset(*this);
}

// ---- Roots ----

const std::string& ResManager::PathUtil::streamingAssetPath() {
    return RootPrefixes().streaming;
}

const std::string& ResManager::PathUtil::persistentDataPath() {
    return RootPrefixes().persistent;
}

const std::string& ResManager::PathUtil::temporaryCachePath() {
    return RootPrefixes().cache;
}

std::string_view ResManager::GetPathName(AssetPath path) {
    switch (path) {
    case AssetPath::StreamingAssets:
        return "StreamingAssets";
    case AssetPath::PersistentData:
        return "PersistentData";
    case AssetPath::TemporaryCache:
        return "TemporaryCache";
    case AssetPath::Resources:
        break;
    }
    return "Resources";
}

// The root name and url are joined without a separator, as in "StreamingAssetsui/bg.png". Type,
// textureReadonly and the other settings are not part of the key, so requests differing only in
// those share one record. GetAsset and the removals by url build the same text themselves and must
// stay in step with this.
std::string ResManager::KeyOf(const Asset& asset) {
    return std::string(asset.pathName()) + asset.url;
}

// ---- The singleton ----

engine::Ref<ResManager> ResManager::m_instance;

ResManager* ResManager::Instance() {
    return SingletonInstance(m_instance, kObjectName);
}

bool ResManager::IsInited() {
    return IsLive(m_instance.Get());
}

void ResManager::Configure(const engine::TemplateSettings& settings) {
    searchPath = settings.GetString("searchPath", searchPath);
    disposeAssetsOnSceneLoad = settings.GetBool("disposeAssetsOnSceneLoad", disposeAssetsOnSceneLoad);
    priorityLoadEncrypted = settings.GetBool("priorityLoadEncrypted", priorityLoadEncrypted);
    maxLoadingCount = static_cast<int>(settings.GetNumber("maxLoadingCount", maxLoadingCount));
    debug = settings.GetBool("debug", debug);
}

void ResManager::Awake() {
    // A component that is not granted the singleton slot stops here and so never reacts to scene
    // loads.
    if (!ClaimSingleton(m_instance, this, kObjectName))
        return;
    _sceneLoaded = engine::Engine::Current().sceneLoaded.Subscribe(
        [this](const std::string&, engine::LoadSceneMode mode) { OnSceneLoaded(mode); });
    maxLoadingCount = ClampLoadingCount(maxLoadingCount, kMostLoadingCount);
    Info(std::string(kPersistentDataPath) + engine::Application::Current().persistentDataPath());
}

void ResManager::OnSceneLoaded(engine::LoadSceneMode mode) {
    // An additive load keeps everything. A single one goes through DisposeAll, which also stops
    // running loads and drops the waiting requests unanswered.
    if (mode == engine::LoadSceneMode::Single && disposeAssetsOnSceneLoad)
        DisposeAll(false);
}

void ResManager::Info(std::string_view line) const {
    if (debug)
        engine::Log::Info(line);
}

void ResManager::Warn(std::string_view line) const {
    if (debug)
        engine::Log::Warning(line);
}

// ---- Requests ----

std::shared_ptr<ResManager::Asset> ResManager::Find(const std::map<std::string, std::shared_ptr<Asset>>& set,
                                                    const std::string& key) {
    auto it = set.find(key);
    return it == set.end() ? nullptr : it->second;
}

void ResManager::CheckReadonly(const Asset& cached, const Asset& asked, std::string_view linePrefix) const {
    // Logged even when debug is off. It only reports: AnswerKnown still hands over the cached
    // record, with the setting that record was loaded with.
    if (cached.textureReadonly != asked.textureReadonly)
        engine::Log::Error(std::string(linePrefix) + std::string(kReadonlyMismatch) + asked.url +
                           std::string(kReadonlyMismatchTail));
}

bool ResManager::AnswerKnown(const std::shared_ptr<Asset>& asset, AssetCallback& onLoaded, AssetCallback& onLoadFailed,
                             std::string_view mismatchPrefix) {
    const std::string key = KeyOf(*asset);
    // A failed key is answered as failed at once, with no new attempt until it is removed from
    // this set.
    if (m_LoadFailedKV.contains(key)) {
        if (onLoadFailed)
            onLoadFailed(asset);
    } else if (auto cached = Find(m_LoadedKV, key)) {
        CheckReadonly(*cached, *asset, mismatchPrefix);
        if (onLoaded)
            onLoaded(cached);
    } else if (m_LoadingAssets.contains(key)) {
        // Only this branch moves the callbacks away; it ends in true, so LoadAsset does not use
        // them again.
        _waiters.push_back({asset, std::move(onLoaded), std::move(onLoadFailed)});
    } else {
        return false;
    }
    return true;
}

void ResManager::LoadAsset(const std::shared_ptr<Asset>& asset, AssetCallback onLoaded, AssetCallback onLoadFailed) {
    // The callbacks are moved only after AnswerKnown has returned false, which means that they are
    // still intact.
    if (!AnswerKnown(asset, onLoaded, onLoadFailed, ""))
        StartRoutine(LoadAssetAsyn(asset, std::move(onLoaded), std::move(onLoadFailed)));
}

// Answers requests that were queued behind a running load, once that load has moved its key to the
// loaded or failed set.
void ResManager::FixedUpdate() {
    if (_waiters.empty())
        return;
    const unsigned disposals = _disposals;
    // Callbacks may call LoadAsset and append to _waiters, so the loop runs over a list of its own
    // that cannot be resized under it.
    std::vector<Waiter> waiting = std::move(_waiters);
    _waiters.clear();
    std::vector<Waiter> still;
    for (Waiter& w : waiting) {
        // On this exit _waiters is left as it is, so requests queued after the DisposeAll still
        // get their turn.
        if (disposals != _disposals)
            return; // DisposeAll dropped the rest
        const std::string key = KeyOf(*w.asset);
        if (m_LoadFailedKV.contains(key)) {
            if (w.onLoadFailed)
                w.onLoadFailed(w.asset);
        } else if (auto cached = Find(m_LoadedKV, key)) {
            if (w.onLoaded)
                w.onLoaded(cached);
        } else if (m_LoadingAssets.contains(key)) {
            still.push_back(std::move(w));
        } else {
            // Released or forgotten before this request was answered: ask again rather than wait for ever.
            LoadAsset(w.asset, std::move(w.onLoaded), std::move(w.onLoadFailed));
        }
    }
    // Older requests still waiting go ahead of those queued by callbacks during the loop.
    still.insert(still.end(), std::make_move_iterator(_waiters.begin()), std::make_move_iterator(_waiters.end()));
    _waiters = std::move(still);
}

void ResManager::Report(const std::shared_ptr<Asset>& asset, bool loaded, const AssetCallback& onLoaded,
                        const AssetCallback& onLoadFailed) {
    const std::string key = KeyOf(*asset);
    // The sets are updated before the callback runs, so a callback asking for the same key is
    // answered from them instead of queueing behind a load that has ended.
    m_LoadingAssets.erase(key);
    if (loaded) {
        m_LoadedKV[key] = asset;
        // A key must not stay failed once loaded, since AnswerKnown checks the failed set first.
        m_LoadFailedKV.erase(key);
        if (onLoaded)
            onLoaded(asset);
    } else {
        Warn("ResManager>>>>> Load error :" + std::string(asset->pathName()) + "->" + asset->url);
        m_LoadFailedKV[key] = asset;
        if (onLoadFailed)
            onLoadFailed(asset);
    }
}

void ResManager::LoadGroup(const AssetGroup& assetGroup, GroupCallback onLoaded, GroupProgress onProgress) {
    if (assetGroup.empty())
        return;
    // Positions count answers, failures included; a failure leaves its position as it was.
    struct Group {
        // A copy, so replacing positions changes neither the caller's vector nor the loop that
        // issues the requests.
        AssetGroup assets;
        std::size_t remaining;
        GroupCallback onLoaded;
        GroupProgress onProgress;

        void Answered(const std::shared_ptr<Asset>* loaded) {
            // The position comes from the count of answers, not from the request: with 4 records
            // and remaining at 3, the second answer goes to index 1.
            if (loaded)
                assets[assets.size() - remaining] = *loaded;
            --remaining;
            // With 4 records the first answer reports 0.25 and the last exactly 1.
            if (onProgress)
                onProgress(assets, 1.0f - static_cast<float>(remaining) / static_cast<float>(assets.size()));
            if (remaining == 0 && onLoaded)
                onLoaded(assets);
        }
    };
    auto group =
        std::make_shared<Group>(Group{assetGroup, assetGroup.size(), std::move(onLoaded), std::move(onProgress)});
    // Records already cached or failed are answered inside this loop, so onLoaded can run before
    // LoadGroup returns.
    for (const auto& record : assetGroup)
        LoadAsset(
            record, [group](const std::shared_ptr<Asset>& loaded) { group->Answered(&loaded); },
            [group](const std::shared_ptr<Asset>&) { group->Answered(nullptr); });
}

std::shared_ptr<ResManager::Asset> ResManager::GetAsset(const std::string& url, AssetPath path) const {
    return Find(m_LoadedKV, std::string(GetPathName(path)) + url);
}

// ---- Releases ----

void ResManager::Release(Asset& asset) {
    const auto destroy = [](const auto& object) {
        if (object)
            object->Destroy();
    };
    if (asset.path == AssetPath::Resources) {
        // What the built-in resources do not hold (a sprite made here) is this manager's to destroy.
        auto& resources = engine::Resources::Current();
        const auto unload = [&](const auto& object) {
            if (object && !resources.UnloadAsset(object))
                object->Destroy();
        };
        unload(asset.sprite());
        unload(asset.texture);
        if (asset.sprites)
            for (auto& [name, sprite] : *asset.sprites)
                unload(sprite);
        unload(asset.audioClip);
    } else {
        destroy(asset.sprite());
        if (asset.sprites)
            for (auto& [name, sprite] : *asset.sprites)
                destroy(sprite);
        destroy(asset.texture);
        destroy(asset.audioClip);
    }
    asset.sprites.reset();
    asset.bytes.reset();
    asset.text.reset();
    engine::Log::Info(std::string(kDisposeAsset) + asset.url);
}

void ResManager::DisposeAsset(Asset& asset) {
    Release(asset);
    // The key is worked out in full before the erase, which may drop the last reference to the
    // record.
    m_LoadedKV.erase(KeyOf(asset));
}

void ResManager::DisposeAsset(const std::string& url, AssetPath path) {
    if (auto cached = GetAsset(url, path))
        DisposeAsset(*cached);
}

void ResManager::DisposeAsset(const std::shared_ptr<engine::Texture2D>& texture) {
    if (!texture)
        return;
    for (auto& [key, asset] : m_LoadedKV)
        if (asset->texture == texture) {
            auto found = asset; // DisposeAsset erases the entry holding it
            DisposeAsset(*found);
            // The erase has invalidated the loop's iterator, so the search must end here.
            return;
        }
}

void ResManager::DisposeAsset(const std::shared_ptr<engine::Sprite>& sprite) {
    // Goes by texture, so disposing one sprite of an atlas releases the whole record with all its
    // sprites.
    if (sprite && sprite->texture())
        DisposeAsset(sprite->texture());
}

void ResManager::RemoveAssetDontDispose(const std::string& url, AssetPath path) {
    // A loading mark for the key stays, so later requests still queue behind that load.
    const std::string key = std::string(GetPathName(path)) + url;
    m_LoadedKV.erase(key);
    m_LoadFailedKV.erase(key);
}

void ResManager::RemoveFailedAsset(const std::string& url, AssetPath path) {
    // The next request for the key can then start a new load instead of failing at once.
    m_LoadFailedKV.erase(std::string(GetPathName(path)) + url);
}

void ResManager::ClearFailedAssets() {
    m_LoadFailedKV.clear();
}

void ResManager::DisposeAll(bool containCache) {
    // Stopping the routines comes first, so that no load goes on to fill the sets emptied below.
    StopAllRoutines();
    // FixedUpdate compares this count to notice that a callback emptied the queue, and then stops
    // answering its own copy.
    ++_disposals;
    _waiters.clear();
    // Stopped loads cannot give their slots back, so the count starts again from zero.
    m_CurrentCount = 0;
    std::erase_if(m_LoadedKV, [&](auto& entry) {
        if (!containCache && entry.second->cached)
            return false;
        Release(*entry.second);
        return true;
    });
    m_LoadingAssets.clear();
    m_LoadFailedKV.clear();
}

} // namespace resident
