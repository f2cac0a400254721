// Util: the game's sounds and music from bundles, unlocking by an ad, the loading page.
#include "runtime/platform/Util.h"

#include "engine/bundle/AssetBundle.h"
#include "engine/bundle/TemplateAsset.h"
#include "engine/core/Engine.h"
#include "engine/core/Log.h"
#include "engine/media/AudioClip.h"
#include "runtime/assets/AssetBundleManager.h"
#include "runtime/assets/SQLite.h"
#include "runtime/kit/AudioManager.h"
#include "runtime/platform/InterfaceManager.h"
#include "runtime/services/ExtraToolManager.h"
#include "runtime/services/SDKManager.h"
#include "runtime/services/VitialManager.h"

namespace resident {
namespace {

constexpr const char* kNoNetworkChinese = "请检查网络连接";
constexpr const char* kNoNetworkOther = "Cannot connect to Internet.Please check your internet connection.";
constexpr const char* kBgmBundle = "mainapp/mainapp_bgm.bndl";
constexpr const char* kLoadingPageBundle = "mainapp/mainapp_loadingpage_assets.bndl";

SQLiteExtension::SQLite& Store() {
    return SQLiteExtension::SQLite::Instance();
}

struct ClipCache {
    std::map<std::string, std::shared_ptr<engine::AudioClip>> clips;
};

// The live clip cached under the key, else null. A clip goes with its bundle when that is released (the launch
// releases every bundle), so a destroyed one counts as none.
std::shared_ptr<engine::AudioClip> CachedClip(const std::string& key) {
    auto& cache = Util::audioTab();
    auto it = cache.find(key);
    // A destroyed clip's entry stays in the map and is only reported as null; WithClip overwrites
    // it after the next load.
    return it != cache.end() && !it->second->IsDestroyed() ? it->second : nullptr;
}

// The clip of the bundle: from the cache, or once the bundle has been loaded (then cached unless a load of
// the same key got there first). onClip gets the clip, onMissing runs when the loaded bundle lacks it; when
// the bundle cannot be loaded neither runs.
void WithClip(const std::string& bundleUrl, const std::string& name,
              std::function<void(const std::shared_ptr<engine::AudioClip>&)> onClip, std::function<void()> onMissing) {
    // The clip name follows the bundle path directly, so clips of the same name in different
    // bundles have their own entries.
    const std::string key = bundleUrl + name;
    // On a cache hit onClip runs before WithClip returns, so callers must have everything their
    // callback needs ready before they call.
    if (auto cached = CachedClip(key))
        return onClip(cached);
    AssetBundleManager::Instance()->LoadAsset(
        bundleUrl, [key, name, onClip = std::move(onClip),
                    onMissing = std::move(onMissing)](const std::shared_ptr<engine::AssetBundle>& bundle) {
            // A null bundle is handled like a bundle without the clip: onMissing runs.
            auto clip = bundle ? bundle->LoadAsset<engine::AudioClip>(name) : nullptr;
            if (!clip)
                return onMissing();
            // Checked again because another load of the same key may have finished in the
            // meantime. The first live clip keeps its entry and a destroyed one is replaced;
            // onClip gets this load's own clip either way.
            if (!CachedClip(key))
                Util::audioTab()[key] = clip;
            onClip(clip);
        });
}

// Shared by PlayBGM and PlaySubBGM. A missing clip only logs a warning, and AudioManager is not
// called.
void PlayBackground(const std::string& bundleUrl, const std::string& name) {
    WithClip(
        bundleUrl, name, [](const auto& clip) { AudioManager::Instance()->PlayBgMusic(clip, true); },
        [bundleUrl, name] { engine::Log::Warning("BGM不存在" + bundleUrl + "   " + name); });
}

} // namespace

std::map<std::string, std::shared_ptr<engine::AudioClip>>& Util::audioTab() {
    // Returns a reference into the current engine's ClipCache, so what WithClip stores is what
    // CachedClip finds later.
    return engine::Engine::Current().Extension<ClipCache>().clips;
}

// Saves the switch, then applies it at once. Both volumes go to exactly 1 or 0, so a level set in
// between is not brought back by switching on again.
void Util::gSetAudio(bool isOn) {
    Store().SetValue(MainTable, AudioToggleKey, isOn);
    auto* audio = AudioManager::Instance();
    audio->volume(isOn ? 1.0f : 0.0f);
    audio->bgMusicVolume(isOn ? 1.0f : 0.0f);
}

// The callback is only ever given true. Without a network, or when the ad is not shown, a dialog
// appears and the callback does not run, so a caller must not wait for a false.
void Util::gUnlockByAds(std::function<void(bool)> callback) {
    if (!IsMobile() && callback)
        return callback(true);
    if (!ExtraToolManager::netAvailable())
        return InterfaceManager::popAlertDialog(IsChinese() ? kNoNetworkChinese : kNoNetworkOther);
    SDKManager::Instance().ShowAds(AdsType::INTERSTITIAL, "unlock_item", [callback](bool shown) {
        if (!shown)
            return InterfaceManager::popAlertDialog(
                std::string(IsChinese() ? VitialManager::AdFailedChinese : VitialManager::AdFailedOther));
        engine::Log::Info("LockTest: Start AdsLock Unlock");
        if (callback)
            callback(true);
    });
}

// The callback gets the clip after it was handed to AudioManager, or null when the bundle lacks
// it. With a cached clip it runs before PlaySound returns.
void Util::PlaySound(const std::string& bundleUrl, const std::string& soundName, float volume, float delay,
                     ClipCallback callback) {
    WithClip(
        bundleUrl, soundName,
        [volume, delay, callback](const auto& clip) {
            AudioManager::Instance()->PlaySoundEffect(clip, volume, delay);
            if (callback)
                callback(clip);
        },
        [bundleUrl, soundName, callback] {
            engine::Log::Warning("音效不存在" + bundleUrl + "   " + soundName);
            if (callback)
                callback(nullptr);
        });
}

void Util::PlaySoundName(const std::string& soundName, float volume, float delay, ClipCallback callback) {
    PlaySound(soundBundleUrl, soundName, volume, delay, std::move(callback));
}

void Util::PlayMusic(const std::string& soundName, MusicCallback action, float volume, bool isLoop) {
    // Copied so that the warning names the bundle this call asked for, even if soundBundleUrl
    // changes before the load ends.
    const std::string bundleUrl = soundBundleUrl;
    WithClip(
        bundleUrl, soundName,
        [action, volume, isLoop](const auto& clip) {
            auto handle = AudioManager::Instance()->PlayMusic(clip, volume, isLoop, false);
            if (action)
                action(handle);
        },
        [bundleUrl, soundName, action] {
            engine::Log::Warning("音效不存在" + bundleUrl + "   " + soundName);
            // An empty optional tells the caller that there is no handle because nothing was
            // played.
            if (action)
                action(std::nullopt);
        });
}

void Util::PlayBGM(const std::string& name) {
    PlayBackground(kBgmBundle, name);
}

void Util::PlaySubBGM(int level, const std::string& name) {
    // Level 3 gives "level3/level3_bgm.bndl".
    const std::string n = std::to_string(level);
    PlayBackground("level" + n + "/level" + n + "_bgm.bndl", name);
}

// The callback runs only once the page exists. A missing bundle, a missing template or a failed
// instantiation ends here without calling it.
void Util::LoadScene(std::function<void()> callback) {
    AssetBundleManager::Instance()->LoadAsset(
        kLoadingPageBundle, [callback](const std::shared_ptr<engine::AssetBundle>& bundle) {
            auto page = bundle ? bundle->LoadAsset<engine::TemplateAsset>("LoadingPage") : nullptr;
            engine::SceneObject* object = page ? page->Instantiate() : nullptr;
            if (!object)
                return;
            // Overrides whatever transform the template was saved with: full size, no rotation, at
            // the local origin.
            object->transform().SetLocalScale({1, 1, 1});
            object->transform().SetLocalRotation(engine::Quaternion::Identity());
            object->transform().SetLocalPosition({});
            if (callback)
                callback();
        });
}

} // namespace resident
