/*
 * Loads asset bundles from disk, together with the bundles they depend on, and keeps them by path
 * until they are disposed of. A request is answered at once from the loaded bundles, joins a
 * running load of the same path, or starts a routine that waits for a free slot, reads the
 * folder's manifest, loads the dependencies and then the bundle itself. Callbacks wait in one list
 * shared by all loads and are answered by path. DisposeAll ends everything in flight, and a
 * disposal counter lets code that is still running notice it.
 */
#include "runtime/assets/AssetBundleManager.h"

#include "engine/bundle/AssetBundle.h"
#include "engine/bundle/AssetBundleManifest.h"
#include "engine/core/Application.h"
#include "engine/core/Engine.h"
#include "engine/core/Log.h"
#include "engine/core/Template.h"
#include "engine/core/Text.h"
#include "engine/io/Files.h"
#include "engine/media/Sprite.h"
#include "engine/ui/SpriteLookup.h"
#include "runtime/Managers.h"
#include "runtime/assets/PathText.h"

#include <algorithm>

namespace resident {
namespace {

constexpr std::string_view kObjectName = "[AssetBundleManager]";
constexpr int kMostLoadingCount = 20;
constexpr std::string_view kRootManifest = "StreamingAssets";
// The main app's common bundle serves every folder.
constexpr std::string_view kCommonBundle = "comm.bndl";
// Compared with the keys of the loaded bundles, so it has to be written in lower case, as
// LoadAsset stores them.
constexpr std::string_view kMainCommonBundle = "mainapp/comm.bndl";

constexpr std::string_view kDispose = "AssetBundleManager>>> Dispose:";
constexpr std::string_view kFileMissing = "AssetBundleManager>>> 文件不存在:";
constexpr std::string_view kLoadCount = "AssetBundleManager>>>>> Load CurrentCount :";
constexpr std::string_view kLoaded = "AssetBundleManager>>> 加载成功:";
constexpr std::string_view kLoadingDependency = "AssetBundleManager>>> 加载依赖:";
constexpr std::string_view kDependencyLoaded = "AssetBundleManager>>> 加载依赖成功:";
constexpr std::string_view kLoadFailed = "AssetBundleManager>>> 加载失败:";
constexpr std::string_view kManifestLoaded = "AssetBundleManager>>>>> 加载Manifest成功 :";

std::string Line(std::string_view text, const std::string& path) {
    return std::string(text) + path;
}

// A dependency lives in the folder of the bundle that needs it.
std::string DependencyPath(const std::string& bundleUrl, const std::string& name) {
    // For "mainapp/ui/a.bndl" needing "b.bndl" this gives "mainapp/ui/b.bndl"; a bundle without a
    // folder leaves the name as it is.
    const auto slash = bundleUrl.rfind('/');
    return slash == std::string::npos ? name : bundleUrl.substr(0, slash) + "/" + name;
}

std::string FileName(const std::string& bundleUrl) {
    const auto slash = bundleUrl.rfind('/');
    return slash == std::string::npos ? bundleUrl : bundleUrl.substr(slash + 1);
}

} // namespace

engine::Ref<AssetBundleManager> AssetBundleManager::m_instance;

AssetBundleManager* AssetBundleManager::Instance() {
    return SingletonInstance(m_instance, kObjectName);
}

// Unlike Instance, this creates nothing, so it can be asked without bringing the manager to life.
bool AssetBundleManager::IsInited() {
    return IsLive(m_instance.Get());
}

// A setting that is absent keeps the current value. The count is taken over as given; Awake brings
// it into range.
void AssetBundleManager::Configure(const engine::TemplateSettings& settings) {
    disposeAssetsOnSceneLoad = settings.GetBool("disposeAssetsOnSceneLoad", disposeAssetsOnSceneLoad);
    maxLoadingCount = static_cast<int>(settings.GetNumber("maxLoadingCount", maxLoadingCount));
    debug = settings.GetBool("debug", debug);
}

void AssetBundleManager::Awake() {
    // A second instance stops here, before it subscribes to anything, as its object is already
    // marked for destruction.
    if (!ClaimSingleton(m_instance, this, kObjectName))
        return;
    _sceneLoaded = engine::Engine::Current().sceneLoaded.Subscribe(
        [this](const std::string&, engine::LoadSceneMode mode) { OnSceneLoaded(mode); });
    // The result lies between 1 and 20: 0 becomes 1, 50 becomes 20. With a limit of 0 the wait for
    // a slot in LoadAssetAsyn would never end.
    maxLoadingCount = ClampLoadingCount(maxLoadingCount, kMostLoadingCount);
    // Templates instantiated while bundles are loaded find their sprites in them.
    _spriteSource = engine::SpriteLookup::Current().AddSource([this](std::string_view name) {
        // Searches the bundles in the map's order and takes the first sprite of that name; null
        // when no loaded bundle has one.
        for (auto& [path, bundle] : m_LoadedKV)
            if (auto sprite = bundle ? bundle->LoadAsset<engine::Sprite>(name) : nullptr)
                return sprite;
        return std::shared_ptr<engine::Sprite>();
    });
}

void AssetBundleManager::OnSceneLoaded(engine::LoadSceneMode mode) {
    // An additive load leaves the bundles alone, since the scenes already open may still use them.
    if (mode == engine::LoadSceneMode::Single && disposeAssetsOnSceneLoad)
        DisposeAll();
}

void AssetBundleManager::Info(std::string_view line) const {
    if (debug)
        engine::Log::Info(line);
}

void AssetBundleManager::Warn(std::string_view line) const {
    if (debug)
        engine::Log::Warning(line);
}

// The manifest of a folder is a file in it with the folder's own name: "mainapp/ui/a.bndl" gives
// "mainapp/ui/ui". A path with no folder, or one that starts with a slash, belongs to the root
// manifest.
std::string AssetBundleManager::GetManifestUrlByBundleUrl(const std::string& bundleUrl) {
    const std::string path = engine::ReplaceAll(bundleUrl, "//", "/");
    const auto slash = path.find('/');
    if (slash == std::string::npos || slash == 0)
        return std::string(kRootManifest);
    const std::vector<std::string_view> parts = engine::Split(path, '/');
    std::string manifest;
    for (std::size_t i = 0; i + 1 < parts.size(); ++i)
        manifest.append(parts[i]).append("/");
    // The last part is the file name, so the one before it is the folder. The check above
    // guarantees at least two parts.
    return manifest.append(parts[parts.size() - 2]);
}

std::optional<std::string> AssetBundleManager::GetFileRealUrl(const std::string& url) const {
    const auto& app = engine::Application::Current();
    // The persistent folder comes first, so a file there takes the place of the packaged one with
    // the same path.
    for (const std::string* root : {&app.persistentDataPath(), &app.streamingAssetsPath()})
        if (std::string file = *root + "/" + url; engine::IsFile(file))
            return file;
    Warn(Line(kFileMissing, url));
    return std::nullopt;
}

std::shared_ptr<engine::AssetBundle> AssetBundleManager::ReadBundle(const std::string& file) const {
    auto bytes = engine::ReadFileBytes(file);
    return bytes ? engine::AssetBundle::LoadFromMemory(std::move(*bytes)) : nullptr;
}

bool AssetBundleManager::IsLoading(const std::string& name) const {
    return std::any_of(m_LoadingAssets.begin(), m_LoadingAssets.end(),
                       [&](const Bundles& b) { return b.name == name; });
}

// The callback may run before this returns, when the bundle is already loaded. A request that
// joins a running load takes no slot of its own and is answered together with it.
void AssetBundleManager::LoadAsset(const std::string& bundleUrl, BundleCallback onLoaded, FailedCallback onLoadFailed) {
    const std::string path = ToLower(bundleUrl);
    if (auto it = m_LoadedKV.find(path); it != m_LoadedKV.end()) {
        if (onLoaded)
            onLoaded(it->second);
        return;
    }
    if (IsLoading(path)) {
        m_LoadingAssets.push_back({path, std::move(onLoaded), std::move(onLoadFailed)});
        return;
    }
    StartRoutine(LoadAssetAsyn(path, GetManifestUrlByBundleUrl(path), std::move(onLoaded), std::move(onLoadFailed)));
}

std::shared_ptr<engine::AssetBundle> AssetBundleManager::GetAssetBundle(const std::string& bundleUrl) const {
    auto it = m_LoadedKV.find(ToLower(bundleUrl));
    return it == m_LoadedKV.end() ? nullptr : it->second;
}

// Gives paths in the form used as keys of the loaded bundles. It loads nothing: without a manifest
// already in memory the list is empty, which does not mean that there are no dependencies.
std::vector<std::string> AssetBundleManager::GetDependBundles(const std::string& bundleUrl) const {
    const std::string path = ToLower(bundleUrl);
    auto manifest = m_ManifestKV.find(GetManifestUrlByBundleUrl(path));
    if (manifest == m_ManifestKV.end())
        return {};
    std::vector<std::string> paths;
    for (const std::string& name : manifest->second->GetAllDependencies(FileName(path)))
        paths.push_back(DependencyPath(path, name));
    return paths;
}

// Reads the file within the call and reports no failure; a caller has to look in m_ManifestKV
// afterwards, as LoadAssetAsyn does.
void AssetBundleManager::LoadAssetBundleManifest(const std::string& mainifestUrl) {
    if (m_ManifestKV.contains(mainifestUrl))
        return;
    auto file = GetFileRealUrl(mainifestUrl);
    if (!file)
        return;
    if (auto bundle = ReadBundle(*file))
        KeepManifest(mainifestUrl, bundle);
}

void AssetBundleManager::KeepManifest(const std::string& mainifestUrl,
                                      const std::shared_ptr<engine::AssetBundle>& bundle) {
    auto manifest = bundle->LoadAsset<engine::AssetBundleManifest>(engine::kManifestEntryName);
    bundle->Unload(false); // the manifest outlives its bundle
    if (!manifest)
        return;
    m_ManifestKV[mainifestUrl] = std::move(manifest);
    Info(Line(kManifestLoaded, mainifestUrl));
}

void AssetBundleManager::LoadAssetBundleManifest(const std::string& mainifestUrl, ManifestCallback onLoaded) {
    if (auto it = m_ManifestKV.find(mainifestUrl); it != m_ManifestKV.end()) {
        if (onLoaded)
            onLoaded(it->second);
        return;
    }
    // An empty manifest path: the manifest bundle is answered but not kept as a loaded bundle.
    StartRoutine(LoadAssetAsyn(
        mainifestUrl, "",
        [this, mainifestUrl, onLoaded](const std::shared_ptr<engine::AssetBundle>& bundle) {
            KeepManifest(mainifestUrl, bundle);
            if (!onLoaded)
                return;
            // Looked up again because KeepManifest stores nothing when the bundle has no manifest
            // entry; the callback then gets null, as it does when the file cannot be read.
            auto it = m_ManifestKV.find(mainifestUrl);
            onLoaded(it == m_ManifestKV.end() ? nullptr : it->second);
        },
        [onLoaded] {
            if (onLoaded)
                onLoaded(nullptr);
        }));
}

engine::Routine AssetBundleManager::LoadAssetAsyn(std::string bundleUrl, std::string manifestUrl,
                                                  BundleCallback onLoaded, FailedCallback onLoadFailed) {
    // A bundle's path comes lower-cased from LoadAsset; a manifest bundle's keeps its capitals, for the root
    // manifest "StreamingAssets" is a file of that name.
    while (m_CurrentCount >= maxLoadingCount)
        co_await engine::NextFrame{};
    // From here on IsLoading finds the path and later requests join. While a request still waits
    // for a slot it is not in the list, so a second routine for the same path can start.
    m_LoadingAssets.push_back({bundleUrl, std::move(onLoaded), std::move(onLoadFailed)});
    ++m_CurrentCount;
    // Taken after the wait, together with the slot, so that the end of the routine can tell
    // whether the slot is still its own.
    const unsigned disposals = _disposals;
    Info(Line(kLoadCount, std::to_string(m_CurrentCount)));

    if (!manifestUrl.empty()) {
        LoadAssetBundleManifest(manifestUrl);
        // Without a manifest the load goes on and the bundle is read with no dependencies.
        if (m_ManifestKV.contains(manifestUrl)) {
            // Waiting on the dependency routine takes a frame at least, as every wait does, so requests made
            // meanwhile join this load.
            engine::RoutineHandle dependencies = StartRoutine(LoadDependencies(bundleUrl, manifestUrl));
            // A named wait: g++ 12 destroys a temporary's captures twice across a suspension.
            engine::WaitWhile loading{[&dependencies] { return dependencies.Running(); }};
            co_await std::move(loading);
        }
    }

    // The bundle may have arrived since LoadAsset looked, through another routine for the same
    // path or as a dependency of another bundle; it is not read twice.
    if (auto loaded = m_LoadedKV.find(bundleUrl); loaded != m_LoadedKV.end()) {
        InvokeCallBack(bundleUrl, true, loaded->second);
    } else {
        auto file = GetFileRealUrl(bundleUrl);
        auto bundle = file ? ReadBundle(*file) : nullptr;
        if (bundle && !manifestUrl.empty()) {
            // Stored before the callbacks run, so they already find it through GetAssetBundle.
            m_LoadedKV[bundleUrl] = bundle;
            Info(Line(kLoaded, bundleUrl));
        }
        InvokeCallBack(bundleUrl, bundle != nullptr, bundle);
    }

    // DisposeAll has set the count to 0; counting down once more would make it -1 and let one load
    // too many run.
    if (disposals != _disposals)
        co_return; // a DisposeAll from a callback took the slot back already
    --m_CurrentCount;
    Info(Line(kLoadCount, std::to_string(m_CurrentCount)));
}

engine::Routine AssetBundleManager::LoadDependencies(std::string bundleUrl, std::string manifestUrl) {
    // The list is this routine's own, so it stays valid across the waits below. The manifest must
    // be loaded, which the caller has checked, as at() throws otherwise.
    const std::vector<std::string> names = m_ManifestKV.at(manifestUrl)->GetAllDependencies(FileName(bundleUrl));
    for (const std::string& name : names) {
        // With "mainapp/comm.bndl" loaded, a bundle in "dress" does not read "dress/comm.bndl";
        // without it, the folder's own copy is looked for.
        if (name == kCommonBundle && m_LoadedKV.contains(std::string(kMainCommonBundle)))
            continue;
        const std::string path = DependencyPath(bundleUrl, name);
        Info(Line(kLoadingDependency, path));
        if (m_LoadedKV.contains(path))
            continue;
        auto file = GetFileRealUrl(path);
        // A dependency that is missing or cannot be read is passed over: the bundle that needs it
        // is still loaded and can still be reported as a success.
        if (!file)
            continue;
        if (auto bundle = ReadBundle(*file)) {
            m_LoadedKV[path] = std::move(bundle);
            Info(Line(kDependencyLoaded, path));
        } else {
            Warn(Line(kLoadFailed, path));
        }
        co_await engine::NextFrame{}; // one whole-file read per frame
    }
}

void AssetBundleManager::InvokeCallBack(const std::string& name, bool isSuccess,
                                        const std::shared_ptr<engine::AssetBundle>& ab) {
    // Take the requests out first, newest first, so that callbacks may make new requests.
    std::vector<Bundles> answered;
    // Going from the back keeps the indices still to be visited valid after an erase. Requests
    // made in the order 1, 2, 3 are answered 3, 2, 1.
    for (std::size_t i = m_LoadingAssets.size(); i-- > 0;) {
        if (m_LoadingAssets[i].name != name)
            continue;
        answered.push_back(std::move(m_LoadingAssets[i]));
        m_LoadingAssets.erase(m_LoadingAssets.begin() + static_cast<std::ptrdiff_t>(i));
    }
    const unsigned disposals = _disposals;
    for (Bundles& request : answered) {
        if (disposals != _disposals)
            return; // DisposeAll dropped the rest
        if (isSuccess && request.onSuccess)
            request.onSuccess(ab);
        else if (!isSuccess && request.onFailed)
            request.onFailed();
    }
}

// Takes effect on a loaded bundle only: its dependencies stay loaded, and a load still running is
// not stopped and stores its bundle when done.
void AssetBundleManager::DisposeAsset(const std::string& bundleUrl) {
    const std::string path = ToLower(bundleUrl);
    auto it = m_LoadedKV.find(path);
    if (it == m_LoadedKV.end())
        return;
    it->second->Unload(true);
    m_LoadedKV.erase(it);
    Info(Line(kDispose, path));
}

void AssetBundleManager::DisposeAll() {
    DisposeAll(std::vector<std::string>{});
}

void AssetBundleManager::DisposeAll(const std::vector<std::string>& excludes) {
    // The routines stop before the state is cleared, so no waiting load resumes and stores a
    // bundle afterwards. The requests are dropped without calling either callback. Manifests are
    // kept, so later loads need not read them again.
    StopAllRoutines();
    ++_disposals;
    m_CurrentCount = 0;
    m_LoadingAssets.clear();
    std::erase_if(m_LoadedKV, [&](auto& entry) {
        const bool kept = std::any_of(excludes.begin(), excludes.end(), [&](const std::string& exclude) {
            // An exclude matches any part of the path: "comm" keeps "mainapp/comm.bndl", and an
            // empty text keeps every bundle. Case counts, and LoadAsset's keys are lower case.
            return entry.first.find(exclude) != std::string::npos;
        });
        if (!kept)
            entry.second->Unload(true);
        return !kept;
    });
}

} // namespace resident
