#pragma once
// The hot-update controller: keeps the apps' files in the persistent data directory in step with a content
// server (update checks, changed files, packs, first-run extraction, sub-app installs, background
// pre-caching). A singleton on the scene object "[HotUpdateAndDownload]", kept across scene loads; it
// reports the foreground job through four one-listener callback fields. Main thread only.
//
//   auto* hot = HotUpdateAndDownload::Instance();
//   hot->OnNoUpdate = [] { ... };
//   hot->UpdateGame("mainapp", -1);
#include "engine/core/Component.h"
#include "engine/core/Ref.h"
#include "engine/core/Routine.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace engine {
class WebRequest;
}

namespace resident {

class BaseWebRequest;
class InstallGate;

// The build's built-in content server base addresses (secure addresses ending in "/"), one set per engine:
// the player fills them in from its settings before the controller is first used.
struct ContentServers {
    std::string primary;
    std::string secondary;
    std::string china;
};

class HotUpdateAndDownload : public engine::Behaviour {
public:
    // The main app's name.
    static constexpr std::string_view MAINAPP = "mainapp";
    // The preference holding whether the last fetch of the main app's version file worked ("success" or
    // "failed"); the launch reads it.
    static constexpr const char* kMainAppTxtKey = "mainapptxt";

    // One content server entry.
    struct ConfigUrls {
        std::string url;    // base address, ending in "/"
        std::string slash;  // path separator inside request paths; "/" for ordinary servers
        std::string suffix; // query text the server requires on every request (an access signature); may be empty

        ConfigUrls() = default;
        ConfigUrls(std::string url_, std::string slash_, std::string suffix_)
            : url(std::move(url_)), slash(std::move(slash_)), suffix(std::move(suffix_)) {}
        bool operator==(const ConfigUrls&) const = default;
    };

    // The address lists: `urls` for release builds, `test_urls` when AppConst::DebugMode is on.
    struct RemoteConfig {
        std::vector<ConfigUrls> urls;
        std::vector<ConfigUrls> test_urls;
        bool operator==(const RemoteConfig&) const = default;
    };

    // One sub-app to fetch.
    struct SubAppConfig {
        std::string _ProjectName;
        std::int32_t _Version = 0;

        SubAppConfig(std::string name, std::int32_t version) : _ProjectName(std::move(name)), _Version(version) {}
    };

    // The packs of a sub-app; a set of packs is the bitwise or of these.
    enum DownloadFileEnum : std::int32_t {
        BytesFile = 1, // the code pack, app + "bytes.zip"
        ABFile = 2,    // the asset bundle pack, app + ".zip"
        RawFile = 4,   // the raw file pack, app + "raw.zip"
    };

    // The controller; creates it when none is live.
    static HotUpdateAndDownload* Instance();
    // Whether a live controller exists; never creates one.
    static bool IsInited();

    // The foreground job's reports; each holds at most one listener, called only when set.
    std::function<void(float)> OnProgress;
    std::function<void(const std::string&)> OnComplete;
    std::function<void(const std::string&)> OnFail;
    std::function<void()> OnNoUpdate;
    // The background job's reports.
    std::function<void(float)> OnBackProgress;
    std::function<void(const std::string&)> OnBackComplete;
    std::function<void(const std::string&)> OnBackFail;

    // ---- Update check and version files (UpdateCheck.cpp) ----

    // Brings one app up to date (version <= 0: the build's wrapVersion). Cancels every other job first.
    void UpdateGame(const std::string& app, int version);
    // The version folder on the server: "android/" or "ios/", "test/" or "production/", the version, "/".
    std::string GetResRootPath(int version) const;
    // Applies the server entry in use's separator to a request path.
    std::string EncodeURL(const std::string& url) const;
    // Finds a server entry that answers; argversion -1 checks for the foreground job. When none answers the
    // job is cancelled and reports its failure, and the routine never ends.
    engine::Routine CheckURL(std::string app, int argversion);
    // The body of UpdateGame.
    engine::Routine OnUpdateResource(std::string app);

    // ---- Pack download and unzip (PackDownload.cpp) ----

    // Streams fileUrl (below the version root) to localUrl (made absolute below the persistent data
    // directory); a pack whose local copy matches its metadata's digest is not fetched again. With
    // autoMoveFile the bytes go to localUrl + "_" first and, unless isZip, are moved over localUrl at the end.
    engine::Routine _DownLoad(std::string fileUrl, std::string localUrl, std::function<void(float)> loadProgress,
                              std::function<void()> loadComplete, std::function<void()> loadFail, bool isZip,
                              bool autoMoveFile);
    // Fetches the metadata file at metaUrl (its full address) into _zipMeta; none when it can't be had.
    engine::Routine CheckZipFileMeta(std::string metaUrl);
    // One pack of a foreground job, its progress mapped into the range of step of total.
    engine::Routine DownloadZip(std::string fileUrl, std::string localUrl, int step, int total, bool must);
    // Unpacks app's pack on a worker, refusing entries that are not the app's to write (Ownership.h);
    // finished (when set) learns whether it worked. A failed unpack deletes the pack.
    engine::Routine UnZip(std::string localfile, std::string dataPath, std::string app,
                          std::function<void(bool)> finished = {});
    // Single-file download for the game logic; a fileUrl without "/" does nothing.
    void DownloadAFile(const std::string& app, const std::string& fileUrl, const std::string& localUrl,
                       std::function<void(float)> onProgress, std::function<void()> onComplete,
                       std::function<void()> onFail, bool isZip);
    // Removes an app's version file, folders and packs (the name lower-cased).
    void DeleteApp(const std::string& app);
    // Whether P/<app>.txt and the folder P/<app> exist (the name as given).
    bool IsAppIsInstalled(const std::string& app) const;
    // Stops every transfer and routine of the hot update. An install putting files in place is let finish
    // first (it takes no longer than its renames), so when this returns no rename is in flight.
    void CancelDownload();

    // ---- Built-in extraction and sub-app install (BuiltinInstall.cpp) ----

    // Extracts the built-in main-app packs, then OnComplete("mainapp").
    void InitGame();
    // Installs the built-in sub-apps, reporting OnProgress(0..1), then OnComplete("AllSubApp").
    void InitSubApp();
    engine::Routine OnExtractResource();
    engine::Routine OnExtractSubAppResource();
    // Copies one built-in file (through the URL reader on Android).
    engine::Routine CopyFile(std::string srcFile, std::string desFile);
    // Copies a folder's files, without ".meta" files and per-bundle ".manifest" files.
    static void CopyDirectory(const std::string& sourceDirName, const std::string& destDirName, bool copySubDirs);
    // Installs one sub-app from its whole bundle pack, or takes over the background job fetching it.
    void DownloadSonApp(const std::string& sonAppName, int version);
    engine::Routine DownloadNextAppZip();

    // ---- Background pre-caching (BackgroundDownload.cpp) ----

    // Fetches the sub-apps one after another (downloadFileType: DownloadFileEnum flags); the same names in
    // the same order as the running job change nothing.
    void BackDownloadSonApp(std::vector<SubAppConfig> subAppList, int downloadFileType, std::string fileExPathAB,
                            std::string fileExPathRaw);
    // Ends the background job, and the controller's transfer in flight.
    void BackCancelDownload();
    // The sub-app the background job is fetching; "" when none.
    std::string getNowDownloadingApp() const;
    // Stops the routine and every routine it waits on.
    void StopRoutineChain(const engine::RoutineHandle& routine);
    void CheckStartNewDownload();
    engine::Routine BackDownloadNextAppZip();
    engine::Routine BackDownloadZip(std::string fileUrl, std::string localUrl, int step, int total);

protected:
    void Awake() override;

private:
    // Which cancels a routine has outlived: routines begun before a cancel were stopped by it, and they go on
    // only up to their next wait, so they check this after each step that may have cancelled them.
    struct JobRun {
        bool background = false;
        std::uint64_t cancels = 0;
        std::uint64_t backCancels = 0;
    };
    JobRun Run(bool background) const { return {background, _cancels, _backCancels}; }
    bool Stopped(const JobRun& run) const {
        return run.cancels != _cancels || (run.background && run.backCancels != _backCancels);
    }

    // A GET of address through _request; ok when it got a 200 answer, whose body is then in body.
    struct WebAnswer {
        bool ok = false;
        std::string body;
    };
    engine::Routine GetText(std::string address, int timeoutSeconds, WebAnswer& answer);
    // OnFail(app), then OnComplete(app) when a listener is still set.
    void FailUpdate(const std::string& app);

    static engine::Ref<HotUpdateAndDownload> m_instance;

    RemoteConfig _currRemote;
    ConfigUrls _currUrls;
    std::string _currentSonApp;
    std::int32_t _currentVersion = 1;
    std::shared_ptr<engine::WebRequest> _request;
    std::shared_ptr<BaseWebRequest> _customReq;
    std::int32_t _totalSize = 0;
    std::optional<std::string> _zipMeta;

    engine::RoutineHandle _BackdownloadRoutine;
    std::optional<std::vector<SubAppConfig>> _BacksubAppList;
    std::int32_t _BackNowDownloadIndex = -1;
    std::int32_t _BackdownloadFileType = 0;
    std::string _BackfileExPathAB;
    std::string _BackfileExPathRaw;

    std::shared_ptr<InstallGate> _installGate; // the foreground install on a worker, when one runs
    std::uint64_t _cancels = 0;     // CancelDownload calls
    std::uint64_t _backCancels = 0; // BackCancelDownload calls
};

} // namespace resident
