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
#include "engine/core/Weak.h"
#include "engine/net/Validators.h"
#include "runtime/hotupdate/UpdateTypes.h"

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

class HotUpdateAndDownload : public engine::Behaviour {
public:
    // The main app's name.
    static constexpr std::string_view MAINAPP = kMainApp;
    // The preference holding whether the last fetch of the main app's version file worked ("success" or
    // "failed"); the launch reads it.
    static constexpr const char* kMainAppTxtKey = "mainapptxt";

    using ConfigUrls = resident::ConfigUrls;
    using RemoteConfig = resident::RemoteConfig;
    using DownloadFileEnum = resident::DownloadFileEnum;
    using enum resident::DownloadFileEnum;

    // One sub-app to fetch.
    struct SubAppConfig {
        std::string _ProjectName;
        std::int32_t _Version = 0;

        SubAppConfig(std::string name, std::int32_t version) : _ProjectName(std::move(name)), _Version(version) {}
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
    // The scratch buffer every server address is built in, cleared before each use: the last address built.
    std::string WebURL;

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
    // Fetches the metadata file of the pack at zipUrl (the pack's full address, without the entry's suffix)
    // into _zipMeta; none when it can't be had, or, with a content key, when its signature (for signedPath,
    // the metadata's path below the tree's root; by default zipUrl's below the base address) does not verify or
    // is of an older release than accepted (why is logged and kept in _zipMetaRefused).
    engine::Routine CheckZipFileMeta(std::string zipUrl, std::string signedPath = {});
    // One pack of a foreground job, its progress mapped into the range of step of total.
    engine::Routine DownloadZip(std::string fileUrl, std::string localUrl, int step, int total, bool must);
    // Unpacks app's pack on a worker, refusing entries that are not the app's to write (Ownership.h);
    // finished (when set) learns whether it worked. A failed unpack deletes the pack.
    engine::Routine UnZip(std::string localfile, std::string dataPath, std::string app,
                          std::function<void(bool)> finished = {});
    // The same for the pack of the app the controller last worked for.
    engine::Routine UnZip(std::string localfile, std::string dataPath);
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
    // Whether a routine's job is still the one running: routines begun before a cancel were stopped by it, and
    // they go on only up to their next wait, so they check this after each step that may have cancelled them.
    // A foreground run ends with CancelDownload, a background run with either cancel.
    using JobRun = engine::Weak<HotUpdateAndDownload>;
    JobRun Run(bool background) { return background ? _backJobs.GetWeak() : _jobs.GetWeak(); }
    static bool Stopped(const JobRun& run) { return !run; }

    // A GET of address through _request, asking for the bytes as published (Accept-Encoding: identity); ok when
    // it got a 200 answer, whose body is then in body, or, when it asked whether the copy it has changed, a 304.
    struct WebAnswer {
        bool ok = false;
        bool notModified = false; // the 304: the copy asked about is current, and body is empty
        std::string body;
        std::string refused;               // why a body that arrived is not to be used: its signature
        std::string invalid;               // why an answer is not the file asked for (an HTML page, an encoded body)
        engine::HttpValidators validators; // the answer's, to ask with next time
    };
    engine::Routine GetText(std::string address, int timeoutSeconds, WebAnswer& answer,
                            std::optional<engine::HttpValidators> ifChanged = std::nullopt);
    // GetText; with a content key also the body's signature (the address with ".sig" before its query), for the
    // file published at signedPath below the tree's root: a body whose signature does not verify (asked twice),
    // or of a release older than this device has accepted for its folder (ContentReleases.h), is not ok. A 304
    // has no signature to check: the copy asked about was checked when it was taken.
    engine::Routine GetSignedText(std::string address, std::string signedPath, int timeoutSeconds, WebAnswer& answer,
                                  std::optional<engine::HttpValidators> ifChanged = std::nullopt);
    // GetSignedText of a version file: a body that is not blank and lists no file, or does not parse, is
    // invalid (a captive portal's page, say), never an empty version file.
    engine::Routine GetVersionFile(std::string address, std::string signedPath, WebAnswer& answer,
                                   std::optional<engine::HttpValidators> ifChanged = std::nullopt);
    // A version file asked for by a routine of its own (FetchVersionFile), so that it travels beside the
    // server check: the update takes its answer once the check found that its entry answers.
    struct VersionFetch {
        ConfigUrls entry;
        std::string address;
        std::optional<engine::HttpValidators> ifChanged;
        WebAnswer answer;
        bool done = false;
    };
    engine::Routine FetchVersionFile(std::shared_ptr<VersionFetch> fetch, std::string signedPath);
    // Builds a server address in WebURL and answers a copy (routines keep it across their waits).
    std::string Build(const std::string& address);
    // OnFail(app), then OnComplete(app) when a listener is still set.
    void FailUpdate(const std::string& app);

    static engine::Ref<HotUpdateAndDownload> m_instance;

    RemoteConfig _currRemote;
    ConfigUrls _currUrls;
    std::string _currentSonApp;
    std::int32_t _currentVersion = 1;
    std::shared_ptr<engine::WebRequest> _request;
    // Set by OnUpdateResource for the CheckURL it starts: called with the first entry checked, it sends the
    // version file to that entry at once instead of after the check's answer, a frame later.
    std::function<void(const ConfigUrls&)> _besideFirstCheck;
    std::shared_ptr<BaseWebRequest> _customReq;
    std::int32_t _totalSize = 0;
    std::optional<std::string> _zipMeta;
    std::string _zipMetaRefused; // why the last metadata that arrived is not used; empty otherwise

    engine::RoutineHandle _BackdownloadRoutine;
    std::optional<std::vector<SubAppConfig>> _BacksubAppList;
    std::int32_t _BackNowDownloadIndex = -1;
    std::int32_t _BackdownloadFileType = 0;
    std::string _BackfileExPathAB;
    std::string _BackfileExPathRaw;

    std::shared_ptr<InstallGate> _installGate;                 // the foreground install on a worker, when one runs
    engine::WeakFactory<HotUpdateAndDownload> _jobs{this};     // invalidated by CancelDownload
    engine::WeakFactory<HotUpdateAndDownload> _backJobs{this}; // invalidated by either cancel
};

} // namespace resident
