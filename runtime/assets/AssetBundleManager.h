#pragma once
// Loads asset bundles by relative path ("mainapp/comm.bndl"), first loading what they depend on as their
// folder's manifest bundle records, keeps each loaded bundle under its lower-case path, merges simultaneous
// requests for one bundle into one load, bounds the loads running at once, and releases bundles. A
// singleton on the scene object "[AssetBundleManager]", kept across scene loads. Main thread only.
//
//   AssetBundleManager::Instance()->LoadAsset("mainapp/page.bndl",
//       [](const std::shared_ptr<engine::AssetBundle>& bundle) { ... }, [] { /* missing or no bundle */ });
//
// Bundle files are looked for in the persistent data directory first, then in the built-in data directory.
#include "engine/core/Component.h"
#include "engine/core/Event.h"
#include "engine/core/Ref.h"
#include "engine/core/Routine.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace engine {
class AssetBundle;
class AssetBundleManifest;
class TemplateSettings;
enum class LoadSceneMode;
} // namespace engine

namespace resident {

class AssetBundleManager : public engine::Behaviour {
public:
    using BundleCallback = std::function<void(const std::shared_ptr<engine::AssetBundle>&)>;
    using FailedCallback = std::function<void()>;
    // Answered with the manifest, or with null when the manifest bundle is missing or holds no manifest.
    using ManifestCallback = std::function<void(const std::shared_ptr<engine::AssetBundleManifest>&)>;

    // One request waiting for a bundle being loaded.
    struct Bundles {
        std::string name; // lower-case bundle path
        BundleCallback onSuccess;
        FailedCallback onFailed;
    };

    // The manager; creates it when none is live.
    static AssetBundleManager* Instance();
    // Whether a live manager exists; never creates one.
    static bool IsInited();

    // Settings. maxLoadingCount is clamped when the component wakes: above 20 to 20, below 2 to 1.
    bool disposeAssetsOnSceneLoad = false;
    int maxLoadingCount = 5;
    bool debug = true; // false silences every log line of the manager
    // Template settings: "disposeAssetsOnSceneLoad", "maxLoadingCount", "debug".
    void Configure(const engine::TemplateSettings& settings);

    // Answers a loaded bundle at once, inside the call; either callback may be empty.
    void LoadAsset(const std::string& bundleUrl, BundleCallback onLoaded = nullptr,
                   FailedCallback onLoadFailed = nullptr);
    // The loaded bundle of that path, null when it is not loaded.
    std::shared_ptr<engine::AssetBundle> GetAssetBundle(const std::string& bundleUrl) const;
    // Every dependency of the bundle as folder + "/" + name, once its folder's manifest has been read.
    std::vector<std::string> GetDependBundles(const std::string& bundleUrl) const;
    // Reads a folder's manifest bundle ("mainapp/mainapp"); answers at once when it has been read already.
    // onLoaded is always called, with null when there is no manifest to read. The manifest bundle itself is
    // unloaded (keeping the manifest) and never counts as a loaded bundle.
    void LoadAssetBundleManifest(const std::string& mainifestUrl, ManifestCallback onLoaded);

    // Unloads the bundle and everything loaded from it; its dependencies stay loaded.
    void DisposeAsset(const std::string& bundleUrl);
    // Stops every load, drops waiting requests without answering them and unloads every bundle; manifests
    // stay read.
    void DisposeAll();
    // The same, except that bundles whose path contains any of the texts stay loaded.
    void DisposeAll(const std::vector<std::string>& excludes);

    // The manifest bundle of a bundle's folder: "mainapp/comm.bndl" gives "mainapp/mainapp", a//b/c.bndl
    // gives a/b/b, a path without a folder gives "StreamingAssets".
    static std::string GetManifestUrlByBundleUrl(const std::string& bundleUrl);

protected:
    void Awake() override;

private:
    static bool Live(const AssetBundleManager* manager);
    // The persistent copy of the file, else the built-in one, else nothing (with a warning).
    std::optional<std::string> GetFileRealUrl(const std::string& url) const;
    std::shared_ptr<engine::AssetBundle> ReadBundle(const std::string& file) const;
    void LoadAssetBundleManifest(const std::string& mainifestUrl);
    void KeepManifest(const std::string& mainifestUrl, const std::shared_ptr<engine::AssetBundle>& bundle);
    engine::Routine LoadAssetAsyn(std::string bundleUrl, std::string manifestUrl, BundleCallback onLoaded,
                                  FailedCallback onLoadFailed);
    engine::Routine LoadDependencies(std::string bundleUrl, std::string manifestUrl);
    void InvokeCallBack(const std::string& name, bool isSuccess, const std::shared_ptr<engine::AssetBundle>& ab);
    bool IsLoading(const std::string& name) const;
    void Info(std::string_view line) const;
    void Warn(std::string_view line) const;
    void OnSceneLoaded(engine::LoadSceneMode mode);

    static engine::Ref<AssetBundleManager> m_instance;
    std::map<std::string, std::shared_ptr<engine::AssetBundle>> m_LoadedKV;
    std::vector<Bundles> m_LoadingAssets;
    int m_CurrentCount = 0;
    std::map<std::string, std::shared_ptr<engine::AssetBundleManifest>> m_ManifestKV;
    // Counts DisposeAll calls, so that a load cut short by one (from inside a callback) neither answers the
    // requests it dropped nor gives back a slot it no longer holds.
    unsigned _disposals = 0;
    engine::Subscription _sceneLoaded;
    engine::Subscription _spriteSource;
};

} // namespace resident
