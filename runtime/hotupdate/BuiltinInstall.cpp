// First-run extraction of the built-in packs, the built-in sub-apps, and whole-pack installs of sub-apps.
#include "runtime/hotupdate/HotUpdateAndDownload.h"

#include "engine/core/Application.h"
#include "engine/core/Log.h"
#include "engine/core/Text.h"
#include "engine/io/Files.h"
#include "engine/io/Prefs.h"
#include "engine/net/UrlReader.h"
#include "runtime/config/AppConst.h"
#include "runtime/hotupdate/HotUpdateDetail.h"
#include "runtime/hotupdate/Ownership.h"
#include "runtime/hotupdate/PackMeta.h"
#include "runtime/hotupdate/ServerAddress.h"
#include "runtime/hotupdate/VersionFile.h"
#include "runtime/platform/Util.h"
#include "runtime/services/AnalyticsManager.h"
#include "runtime/services/SDKManager.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace resident {
namespace {

namespace fs = std::filesystem;
using namespace hotupdate;

// Seconds to wait before OnComplete at the end of both extraction routines, and after a version
// file that could not be written.
constexpr double kBeforeComplete = 0.1;
constexpr std::string_view kStartCopySubApp = "start copy sub app";
constexpr std::string_view kManifestExtension = ".manifest";
constexpr std::string_view kExtractionIncomplete =
    "HotUpdateAndDownload>>> the built-in version file could not be written: extraction is retried at the next launch";
constexpr std::string_view kPacksNotUnpacked =
    "HotUpdateAndDownload>>> built-in packs that did not unpack, whose files the next update fetches: ";

// The package's built-in data directory as a plain path, without a trailing "/".
std::string BuiltInDir() {
    return engine::Application::Current().streamingAssetsPath();
}

bool OnIOS() {
    return engine::Application::Current().platform() == engine::Platform::IOS;
}

// The names of a comma-separated list, empty ones included.
std::vector<std::string> SplitNames(const std::string& list) {
    const auto names = engine::Split(list, ',');
    return {names.begin(), names.end()};
}

// A failure is logged here with its path, so callers decide only what it means for their own
// install markers.
bool WriteText(const std::string& path, std::string_view text) {
    std::string error;
    if (engine::WriteFileAtomic(path, text, &error))
        return true;
    engine::Log::Error("HotUpdateAndDownload>>> cannot write " + path + ": " + error);
    return false;
}

// The index is a position in AppConst::getSubAppName(): names and versions are parallel lists. A
// name past the end of the versions counts as version 0, so with three names and two versions,
// index 2 gives 0.
int SubAppVersion(std::size_t index) {
    const auto& versions = AppConst::getSubAppVersion();
    return index < versions.size() ? versions[index] : 0;
}

} // namespace

void HotUpdateAndDownload::InitGame() {
    StartRoutine(OnExtractResource());
}

void HotUpdateAndDownload::InitSubApp() {
    StartRoutine(OnExtractSubAppResource());
}

// Extraction runs once per build: the packs go into the data directory first, then the version
// file is written, then the build number is stored. An interruption before the last step leaves
// one of the two markers missing or stale, and the next launch extracts again. If the built-in
// version file cannot be read, the routine ends before anything is removed or recorded, so the
// next launch comes back here too.
engine::Routine HotUpdateAndDownload::OnExtractResource() {
    const std::string dataDir = DataDir();
    const std::string versionFile = dataDir + "/" + std::string(MAINAPP) + ".txt";
    // Both tests are needed. The file shows that an extraction reached its end, and the stored
    // number ties it to this build. With no number stored the default 0 is compared, so a build
    // with resVersion 12 extracts even over an existing file.
    if (engine::IsFile(versionFile) && AppConst::resVersion() == engine::Prefs::GetInt(kMiniVersionKey, 0)) {
        // The callback is called through a local copy, so a handler that replaces or clears
        // OnComplete does not destroy the function it is running in. The other callbacks in these
        // routines follow the same pattern.
        if (auto onComplete = OnComplete)
            onComplete(std::string(MAINAPP));
        co_return;
    }

    if (OnIOS()) {
        // The packs stand unpacked in the package: copy it all.
        std::error_code ec;
        if (fs::is_directory(BuiltInDir(), ec))
            CopyDirectory(BuiltInDir(), dataDir, true);
        // The copy above brought in whatever sub-apps the package holds, so the local ones are
        // recorded at this build's versions. Otherwise OnExtractSubAppResource would see a
        // different installed version and call DeleteApp on them.
        const auto local = SplitNames(AppConst::getIosLocalPro());
        const auto& names = AppConst::getSubAppName();
        for (std::size_t i = 0; i < names.size(); ++i)
            if (std::find(local.begin(), local.end(), names[i]) != local.end())
                engine::Prefs::SetInt(InstallKey(names[i]), SubAppVersion(i));
    } else {
        engine::UrlReader reader(SDKManager::streamingAssetsPath() + std::string(MAINAPP) + ".txt");
        co_await reader;
        if (!reader.error().empty()) {
            engine::Log::Error("HotUpdateAndDownload>>> no built-in version file: " + reader.error());
            co_return;
        }
        // The text is held in memory until the packs are done. The old version file goes before
        // the first pack is touched, so an extraction cut short leaves no file claiming to be
        // complete.
        std::string text = reader.text();
        // What the version file lists is about to be overwritten.
        RemoveFile(versionFile);
        std::string failedPacks;
        const std::string mainApp(MAINAPP);
        // One pack at a time is copied, unpacked and deleted, so the data directory needs room for
        // a single archive besides the unpacked files.
        for (const auto kind : {BytesFile, ABFile, RawFile}) {
            const std::string pack = BuiltInPackName(kind);
            const std::string local = dataDir + "/" + pack;
            // CopyFile returns no result. With the leftover gone first, a failed copy cannot leave
            // an archive from an earlier run to be unpacked as if it were new.
            RemoveFile(local);
            const std::string source =
                OnAndroid() ? SDKManager::streamingAssetsPath() + pack : BuiltInDir() + "/" + pack;
            co_await CopyFile(source, local);
            co_await engine::EndOfFrame{};
            // Named, not a temporary of the co_await expression: g++ 12 destroys such captures twice.
            std::function<void(bool)> unpacked = [&failedPacks, pack](bool ok) {
                // Failures are collected and the loop goes on to the next pack. The list grows
                // from "" to "a" to "a, b". The reference stays valid because the routine awaits
                // UnZip before it leaves the scope of failedPacks.
                if (!ok)
                    failedPacks += (failedPacks.empty() ? "" : ", ") + pack;
            };
            co_await UnZip(local, dataDir, mainApp, unpacked);
            co_await engine::EndOfFrame{};
            RemoveFile(local);
            co_await engine::EndOfFrame{};
        }
        // After a pack that did not unpack (a full disk, a damaged package) the version file lists only the files
        // in place with their digests: the next update fetches the others once, and extraction is not repeated
        // over what updates bring.
        if (!failedPacks.empty()) {
            engine::Log::Error(std::string(kPacksNotUnpacked) + failedPacks);
            // The worker's closure shares ownership of the result and holds its own copies of text
            // and dataDir, so it refers to nothing in this routine's frame. The result is moved
            // out only after the await, when the worker has finished writing it.
            auto installed = std::make_shared<std::string>();
            auto keepInstalled = [installed, text, dataDir] { *installed = InstalledPart(text, dataDir); };
            co_await RunOnWorker(keepInstalled);
            text = std::move(*installed);
        }
        // The return below skips storing the build number, so the next launch extracts again.
        // OnComplete is still called, which lets startup go on with the files that are in place.
        if (!WriteText(versionFile, text)) {
            engine::Log::Error(std::string(kExtractionIncomplete));
            co_await engine::WaitForSeconds{kBeforeComplete};
            if (auto onComplete = OnComplete)
                onComplete(std::string(MAINAPP));
            co_return;
        }
    }

    // Stored last, once the files and the version file stand. Save comes before the wait, so the
    // number is not left unsaved while the routine is suspended or the callback runs.
    engine::Prefs::SetInt(kMiniVersionKey, AppConst::resVersion());
    engine::Prefs::Save();
    co_await engine::WaitForSeconds{kBeforeComplete};
    if (auto onComplete = OnComplete)
        onComplete(std::string(MAINAPP));
}

// The paths are taken by value because the coroutine goes on using them after its caller's
// temporaries may be gone. A missing source is not reported to the caller, which has to look for
// desFile afterwards.
engine::Routine HotUpdateAndDownload::CopyFile(std::string srcFile, std::string desFile) {
    engine::Log::Info("CopyFile: " + srcFile);
    std::error_code ec;
    fs::create_directories(fs::path(desFile).parent_path(), ec);
    // On Android the source is an address that UrlReader loads whole into memory before it is
    // written. Elsewhere it is a plain file path.
    if (OnAndroid()) {
        engine::UrlReader reader(srcFile);
        co_await reader;
        if (reader.error().empty()) {
            try {
                Util::WriteBytes(desFile, reader.bytes());
            } catch (const fs::filesystem_error& e) {
                engine::Log::Error(std::string("HotUpdateAndDownload>>> ") + e.what());
            }
        }
        co_await engine::NextFrame{};
    } else if (engine::IsFile(srcFile)) {
        // The closure owns copies of both paths, since it runs on another thread.
        auto copy = [srcFile, desFile] { fs::copy_file(srcFile, desFile, fs::copy_options::overwrite_existing); };
        co_await RunOnWorker(copy); // packs are large
    }
    co_await engine::EndOfFrame{};
}

// Merges the source tree into the destination: files of the same name are overwritten, and files
// that exist only in the destination stay. A file that cannot be copied is logged and the others
// still follow.
void HotUpdateAndDownload::CopyDirectory(const std::string& sourceDirName, const std::string& destDirName,
                                         bool copySubDirs) {
    std::error_code ec;
    if (!fs::is_directory(sourceDirName, ec))
        return;
    fs::create_directories(destDirName, ec);
    // The last component of the path, which the manifest test below relies on. For a folder "ab",
    // "ab.manifest" is copied and "hero.manifest" is not. A path with a trailing "/" would give an
    // empty name here, and then each manifest would pass the test.
    const std::string folder = fs::path(sourceDirName).filename().string();
    for (const auto& item : fs::directory_iterator(sourceDirName, ec)) {
        const std::string name = item.path().filename().string();
        if (item.is_directory(ec)) {
            if (copySubDirs)
                CopyDirectory(item.path().string(), destDirName + "/" + name, true);
            continue;
        }
        if (name.ends_with(".meta"))
            continue;
        // Only the folder's own manifest text travels, not the one beside each bundle.
        if (name.ends_with(kManifestExtension) &&
            !item.path().string().ends_with(folder + std::string(kManifestExtension)))
            continue;
        fs::copy_file(item.path(), fs::path(destDirName) / name, fs::copy_options::overwrite_existing, ec);
        if (ec)
            engine::Log::Error("HotUpdateAndDownload>>> cannot copy " + item.path().string() + ": " + ec.message());
    }
}

// Installs the sub-apps that ship inside the package. Each one stands alone: a refused name, an
// unreadable version file or a failed unpack skips that sub-app and the loop goes on. OnComplete
// comes once at the end, under kAllSubApp, whether or not some were skipped.
engine::Routine HotUpdateAndDownload::OnExtractSubAppResource() {
    const std::string dataDir = DataDir();
    // Platforms other than Android use the iOS list.
    const std::string list = OnAndroid() ? AppConst::getAndroidLocalPro() : AppConst::getIosLocalPro();
    // A copy, so it stays unchanged across the awaits below. Positions in it also index the
    // version list, so it must not be sorted or filtered. kExtraRaw is exempt from the deletion
    // that follows.
    const auto names = AppConst::getSubAppName();
    // Sub-apps installed at another version than this build's are installed afresh.
    for (std::size_t i = 0; i < names.size(); ++i)
        if (engine::Prefs::GetInt(InstallKey(names[i])) != SubAppVersion(i) && names[i] != kExtraRaw)
            DeleteApp(names[i]);

    engine::Log::Info("####Extract: OnExtractSubAppResource");
    const auto local = SplitNames(list);
    co_await engine::EndOfFrame{};
    // Empty names count here too. The division below happens only inside the loop, where the list
    // has at least one entry, so n is never 0 there.
    const float n = static_cast<float>(local.size());
    for (std::size_t i = 0; i < local.size(); ++i) {
        const std::string& name = local[i];
        if (name.empty())
            continue; // an empty list, or ",," in one: no sub-app to install
        // The name becomes part of file paths and addresses below, so it is checked before any of
        // them is built.
        if (!IsSafeAppName(name)) {
            engine::Log::Error(std::string(kRefusedLine) + "built-in sub-app name \"" + name + "\"");
            continue;
        }
        const std::string versionFile = dataDir + "/" + name + ".txt";
        // Already installed, so a run after an interrupted one continues with the sub-apps still
        // to do.
        if (engine::IsFile(versionFile))
            continue;
        // The version file marks the sub-app installed, so it is written only once its pack has unpacked.
        std::string builtInVersionFile;
        if (OnAndroid()) {
            engine::UrlReader reader(SDKManager::streamingAssetsPath() + name + ".txt");
            co_await reader;
            // Without a version file the sub-app could not be marked installed, so it is passed
            // over before its pack is copied.
            if (!reader.error().empty())
                continue;
            builtInVersionFile = reader.text();
        } else {
            auto text = engine::ReadFile(BuiltInDir() + "/" + name + ".txt");
            if (!text)
                continue;
            builtInVersionFile = std::move(*text);
        }

        const std::string pack = name + ".zip";
        const std::string localPack = dataDir + "/" + pack;
        engine::Log::Info(kStartCopySubApp);
        // Clearing the leftover makes the IsFile test below tell whether this copy arrived.
        RemoveFile(localPack);
        std::string source = BuiltInDir() + "/" + pack;
        if (OnAndroid()) {
            source = SDKManager::streamingAssetsPath() + pack;
            engine::Log::Info(std::string(kStartCopySubApp) + source);
        }
        co_await CopyFile(source, localPack);
        co_await engine::EndOfFrame{};
        // Stays false when no pack arrived, so that case and a failed unpack are handled by the
        // same test further down.
        bool unpacked = false;
        if (engine::IsFile(localPack)) {
            co_await UnZip(localPack, dataDir, name, [&unpacked](bool ok) { unpacked = ok; });
            co_await engine::EndOfFrame{};
            RemoveFile(localPack);
            co_await engine::EndOfFrame{};
        }
        // Reports the middle of this sub-app's share: with two names, 0.25 and then 0.75. Sub-apps
        // skipped above report nothing.
        if (auto onProgress = OnProgress)
            onProgress((static_cast<float>(i) + 0.5f) / n);
        // The version number is stored only after both the pack and the version file are in place.
        if (!unpacked || !WriteText(versionFile, builtInVersionFile))
            continue;
        // A local sub-app that is not in the names list is still installed, but it has no position
        // from which to look up a version, so none is stored.
        if (const auto k = std::find(names.begin(), names.end(), name); k != names.end())
            engine::Prefs::SetInt(InstallKey(name), SubAppVersion(static_cast<std::size_t>(k - names.begin())));
    }

    // Stored even when some sub-apps were skipped. This routine does not consult it: a later run
    // decides by each version file and retries those that lack one.
    engine::Prefs::SetInt(kSubAppMiniVersionKey, AppConst::resVersion());
    engine::Prefs::Save();
    co_await engine::WaitForSeconds{kBeforeComplete};
    if (auto onComplete = OnComplete)
        onComplete(std::string(kAllSubApp));
}

// Installs a sub-app in the foreground. If a background download of the same app is running, it is
// taken over by redirecting its callbacks; otherwise both kinds of download are cancelled and a
// fresh one starts. A version of 0 or less means AppConst::wrapVersion().
void HotUpdateAndDownload::DownloadSonApp(const std::string& sonAppName, int version) {
    if (!sonAppName.empty() && !IsSafeAppName(sonAppName)) {
        engine::Log::Error(std::string(kRefusedLine) + "app name \"" + sonAppName + "\"");
        if (auto onFail = OnFail)
            onFail(sonAppName);
        return;
    }
    if (version <= 0)
        version = AppConst::wrapVersion();
    // Name and version are captured by value because OnBackFail keeps this function after the call
    // has returned. The cancels come before the assignments, since DownloadNextAppZip reads
    // _currentSonApp and _currentVersion between its awaits.
    auto restart = [this, name = sonAppName, version] {
        BackCancelDownload();
        CancelDownload();
        _currentSonApp = name;
        _currentVersion = version;
        StartRoutine(DownloadNextAppZip());
    };
    // Only a job that still runs can be taken over: a cancel leaves the record of a stopped one behind.
    if (getNowDownloadingApp() != sonAppName || !_BackdownloadRoutine.Running()) {
        restart();
        return;
    }
    // From here the running background job reports to the foreground callbacks, so what it has
    // already fetched is not fetched again. Progress reaches 1 before completion is announced, as
    // in DownloadNextAppZip.
    OnBackComplete = [this](const std::string&) {
        if (auto onProgress = OnProgress)
            onProgress(1.0f);
        if (auto onComplete = OnComplete)
            onComplete(_currentSonApp);
    };
    OnBackProgress = [this](float p) {
        if (auto onProgress = OnProgress)
            onProgress(p);
    };
    // If the background job fails, the caller gets no OnFail yet: a full foreground download is
    // tried first.
    OnBackFail = [restart](const std::string&) { restart(); };
}

// Fetches and unpacks the whole pack, then fetches the version file and writes it as the install
// marker. Any failure along the way ends in OnFail with no new version file written.
engine::Routine HotUpdateAndDownload::DownloadNextAppZip() {
    // Waiting for the end of the frame keeps OnFail from being called inside the caller's own
    // DownloadSonApp call.
    if (!AppConst::UpdateMode()) {
        co_await engine::EndOfFrame{};
        if (auto onFail = OnFail)
            onFail(_currentSonApp);
        co_return;
    }
    // DownloadSonApp lets an empty name through, so it ends here, after the downloads before it
    // were cancelled and without a callback.
    if (_currentSonApp.empty())
        co_return;
    co_await CheckURL("", -1);

    // Local copies keep the file paths, addresses and event data on one app while the routine is
    // suspended.
    const std::string app = _currentSonApp;
    const std::string dataPath = DataDir() + "/";
    const std::tm start = LocalNow();
    AnalyticsManager::Params params{{kSubAppId, EventAppId(app)}, {kDownloadFrom, _currUrls.url}, {kPreCache, "no"}};
    AnalyticsManager::SendEvent(kDownloadStart, params, false);
    co_await engine::EndOfFrame{};

    const std::string pack = dataPath + PackName(app, ABFile);
    co_await DownloadZip(PackName(app, ABFile), pack, 1, 2, true);
    // The version file says the app is installed: never write it over a pack that did not unpack.
    bool unpacked = false;
    if (engine::IsFile(pack)) {
        auto finished = [&unpacked](bool ok) { unpacked = ok; };
        co_await UnZip(pack, dataPath, app, finished);
    }
    // One copy serves both the address and its log line, so the two agree even if _currUrls
    // changes meanwhile.
    const ConfigUrls entry = _currUrls;
    const std::string root = GetResRootPath(_currentVersion);
    const std::string address = Build(VersionFileAddress(entry, root, app, CacheBusterStamp(LocalNow())));
    // When the pack did not unpack, no request is made and answer stays as constructed, so
    // answer.ok alone decides below.
    WebAnswer answer;
    if (unpacked) {
        engine::Log::Info(std::string(kDownloadLine) + LoggedAddress(address, entry));
        // The second argument is the file's path below the server root, without the cache buster
        // that the address carries.
        co_await GetVersionFile(address, root + app + ".txt", answer);
    }
    for (const auto* why : {&answer.refused, &answer.invalid})
        if (!why->empty())
            engine::Log::Error(std::string(kRefusedLine) + *why);
    if (!answer.ok) {
        AnalyticsManager::SendEvent(kDownloadFail, params, false);
        if (auto onFail = OnFail)
            onFail(_currentSonApp);
        co_return;
    }

    // This write marks the app installed, so its failure is reported just like a failed download.
    if (!WriteText(dataPath + app + ".txt", answer.body)) {
        AnalyticsManager::SendEvent(kDownloadFail, params, false);
        if (auto onFail = OnFail)
            onFail(_currentSonApp);
        co_return;
    }
    co_await engine::EndOfFrame{};
    RemoveFile(pack);
    co_await engine::EndOfFrame{};
    co_await engine::EndOfFrame{};

    // Elapsed seconds within the hour, from the minute and second of the local time.
    const std::tm now = LocalNow();
    // From 10:59:50 to 11:00:20 this is (0 - 59) * 60 + 20 - 50 = -3570. In C++ the remainder
    // keeps the sign, so the next line adds 3600 and reduces again, which gives 30.
    const int elapsed = ((now.tm_min - start.tm_min) * 60 + now.tm_sec - start.tm_sec) % 3600;
    params.emplace_back(kDownloadTime, std::to_string((elapsed + 3600) % 3600));
    AnalyticsManager::SendEvent(kDownloadCompleted, params, false);
    if (auto onProgress = OnProgress)
        onProgress(1.0f);
    if (auto onComplete = OnComplete)
        onComplete(_currentSonApp);
}

} // namespace resident
