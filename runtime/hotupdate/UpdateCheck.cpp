// The controller itself, server selection and the incremental update of an app from its version file.
#include "runtime/hotupdate/HotUpdateAndDownload.h"

#include "engine/core/Engine.h"
#include "engine/core/Log.h"
#include "engine/core/Text.h"
#include "engine/io/Files.h"
#include "engine/io/Prefs.h"
#include "engine/net/DownloadHandler.h"
#include "engine/net/WebRequest.h"
#include "runtime/Managers.h"
#include "runtime/config/AppConst.h"
#include "runtime/config/CodeCheck.h"
#include "runtime/hotupdate/BootHealth.h"
#include "runtime/hotupdate/ContentReleases.h"
#include "runtime/hotupdate/ContentSignature.h"
#include "runtime/hotupdate/DataFolderLock.h"
#include "runtime/hotupdate/DigestCache.h"
#include "runtime/hotupdate/HotUpdateDetail.h"
#include "runtime/hotupdate/InstallJournal.h"
#include "runtime/hotupdate/Ownership.h"
#include "runtime/hotupdate/ServerAddress.h"
#include "runtime/hotupdate/VersionFile.h"
#include "runtime/platform/InterfaceManager.h"
#include "runtime/platform/Util.h"
#include "runtime/services/AnalyticsManager.h"
#include "runtime/services/SDKManager.h"
#include "runtime/transfer/DownloadOneFile.h"
#include "runtime/transfer/TransferLimits.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <filesystem>
#include <set>
#include <span>

namespace resident {
namespace {

using namespace hotupdate;

// With a 5 second timeout and a 1 second pause after each failed attempt, a server that never
// answers holds the check for about 18 seconds before the next one is tried.
constexpr int kCheckAttempts = 3;
constexpr int kCheckTimeoutSeconds = 5;
constexpr double kCheckRetryDelay = 1.0;
constexpr double kRemoteWait = 0.1;
// Counts the first wait too: 50 waits of 0.1 seconds give the remote settings about 5 seconds to
// arrive.
constexpr int kMostRemoteWaits = 50;
constexpr std::string_view kUpdateFailedLine = "AppUpdateAndDownload>> 更新失败:";

void SendUpdateEvent(const char* name, const std::string& app) {
    AnalyticsManager::SendEvent(name, AnalyticsManager::Params{{kSubAppId, app}}, false);
}

// Why an answer is not the plain file asked for: an HTML page (a captive portal's, a CDN's error page) or a
// body in a content coding, which the request did not accept.
std::optional<std::string> NotPlainAnswer(const engine::WebRequest& answered) {
    const auto lower = [](std::string text) {
        std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
        return text;
    };
    const std::string encoding = lower(std::string(engine::Trim(answered.GetResponseHeader("Content-Encoding"))));
    if (!encoding.empty() && encoding != "identity")
        return "the answer is " + encoding + "-encoded, not the file as published";
    const std::string type = lower(answered.GetResponseHeader("Content-Type"));
    if (type.starts_with("text/html") || type.starts_with("application/xhtml"))
        return "the answer is an HTML page (" + type + "), not the file";
    return std::nullopt;
}

// Why a version file's body is none: it does not parse, or it is not blank and lists no file.
std::optional<std::string> NotAVersionFile(const std::string& body) {
    std::string error;
    const auto parsed = ParseVersionFile(body, &error);
    if (!parsed)
        return error;
    if (parsed->files.empty() && body.find_first_not_of(" \t\r\n") != std::string::npos)
        return "not a version file: no line lists a file (\"" + body.substr(0, 64) + "\")";
    return std::nullopt;
}

// The validators kept for an app's installed version file, P/<app>.validators: the server's, for the
// address it came from and that very copy.
std::string ValidatorsFile(const Staging& staging) {
    return staging.dataDir + "/" + staging.app + ".validators";
}

// What to ask the server with at this address: whether its file is still the installed copy. None when no
// validators were kept for this address, or the installed copy is no longer the one they came with.
std::optional<engine::HttpValidators> AskIfChanged(const Staging& staging, const std::string& address) {
    const auto kept = engine::ReadValidators(ValidatorsFile(staging));
    if (!kept || kept->resource != engine::WithoutQuery(address) || kept->validators.empty())
        return std::nullopt;
    const auto copy = engine::ReadFile(staging.InstalledFile());
    if (!copy || Util::md5(*copy) != kept->copyTag)
        return std::nullopt;
    return kept->validators;
}

// Keeps the server's validators of the version file just applied, for the installed copy as it is now.
void KeepValidators(const Staging& staging, const std::string& address, const engine::HttpValidators& validators) {
    const std::string file = ValidatorsFile(staging);
    const auto copy = engine::ReadFile(staging.InstalledFile());
    if (validators.empty() || !copy) {
        std::error_code ec;
        std::filesystem::remove(file, ec);
        return;
    }
    if (!engine::WriteValidators(file, {engine::WithoutQuery(address), Util::md5(*copy), validators}))
        engine::Log::Warning("HotUpdateAndDownload>>> cannot write " + file);
}

struct InstallResult {
    bool ok = false;
    std::string error;
};

// Where an app's remembered digests are kept: beside its installed version file.
std::string DigestCacheFile(const Staging& staging) {
    return staging.dataDir + "/" + staging.app + ".digests";
}

// What the installed files hold, taken on a worker while the server is asked: the installed list and the
// digests of its files (with those remembered from earlier checks when the cache is on).
struct InstalledDigests {
    InstalledList installed;
    DigestCache cache;
    std::atomic<bool> stop{false}; // the check went no further: stop reading
};

// Tells a worker to stop when the routine goes, whichever way it ends.
struct StopWhenDone {
    std::shared_ptr<std::atomic<bool>> stop;
    ~StopWhenDone() { *stop = true; }
};

// When the plan brings any of the files the game logic loads from, a check that the code about to be in
// place would load (signatures, app, release), reading the staged copies over the installed files; none
// otherwise. Made on the main thread, run on the install's worker.
std::function<bool(std::string*)> CodeCheckFor(const UpdatePlan& plan, const VersionFile& server,
                                               const Staging& staging) {
    const auto codePaths = CodeFilePaths();
    std::set<std::string> staged;
    for (const auto index : plan.finished)
        if (const std::string path(server.files[index].Local());
            std::find(codePaths.begin(), codePaths.end(), path) != codePaths.end())
            staged.insert(path);
    if (staged.empty())
        return {};
    return [trust = DeviceCodeTrust(), staged, staging](std::string* error) {
        const auto locate = [&](const std::string& path) -> std::filesystem::path {
            return staged.contains(path) ? staging.File(path) : staging.Local(path);
        };
        if (!CheckCodeBeforeInstall(locate, trust, error))
            return false;
        // A module release that failed to start here is not installed again, whatever version brings it.
        const auto release = ModuleRelease(locate, trust);
        if (release && BootHealth::IsFailedRelease(staging.dataDir, *release)) {
            if (error)
                *error = "the module's release " + std::to_string(*release) +
                         " failed to start on this device: not installed again";
            return false;
        }
        return true;
    };
}

// Puts the plan's files in place and writes the installed version file, on a worker, once linking (when
// given) has ended: every fetched file's digest is checked first, and the code it brings.
engine::Routine InstallOnWorker(std::shared_ptr<const UpdatePlan> plan, std::shared_ptr<const VersionFile> server,
                                Staging staging, std::shared_ptr<InstallGate> gate,
                                std::shared_ptr<InstallResult> result, std::shared_ptr<WorkerJob> linking = {}) {
    auto install = [plan, server, staging, gate, result, linking, verify = CodeCheckFor(*plan, *server, staging)] {
        if (linking)
            linking->running.wait(true);
        result->ok = InstallUpdate(*plan, *server, staging, *gate, &result->error, verify);
    };
    co_await RunOnWorker(install);
}

} // namespace

engine::Ref<HotUpdateAndDownload> HotUpdateAndDownload::m_instance;

HotUpdateAndDownload* HotUpdateAndDownload::Instance() {
    return SingletonInstance(m_instance, kObjectName);
}

bool HotUpdateAndDownload::IsInited() {
    return IsLive(m_instance.Get());
}

void HotUpdateAndDownload::Awake() {
    if (!ClaimSingleton(m_instance, this, kObjectName))
        return;
    _currentVersion = 1;
    const auto& servers = engine::Engine::Current().Extension<ContentServers>();
    std::vector<ConfigUrls> builtIn;
    if (InterfaceManager::isInCN())
        builtIn.emplace_back(servers.china, "/", "");
    else
        builtIn = {{servers.primary, "/", ""}, {servers.secondary, "/", ""}};
    _currRemote = RemoteConfig{builtIn, builtIn};
    _currUrls = _currRemote.test_urls.front();
    // Before anything reads the apps' files, and only in the one process that has the data folder: damaged
    // staging is cleared, an install the process did not live to finish is completed (or undone), and a main
    // app release that did not start well is rolled back.
    if (!engine::Engine::Current().Extension<DataFolderLock>().Held())
        return;
    const std::string dataDir = DataDir();
    HealStaging(dataDir);
    for (const auto& app : AppsWithJournal(dataDir)) {
        engine::Log::Info("HotUpdateAndDownload>>> finishing the interrupted install of " + app);
        if (std::string error; !FinishInstall(Staging{dataDir, app}, &error))
            engine::Log::Error(std::string(kRefusedLine) + error);
    }
    BootHealth::CheckLastStart(dataDir);
}

std::string HotUpdateAndDownload::GetResRootPath(int version) const {
    return ResRootPath(OnAndroid(), AppConst::DebugMode(), version);
}

std::string HotUpdateAndDownload::EncodeURL(const std::string& url) const {
    // Qualified because the member of the same name hides the free function here.
    return resident::EncodeURL(url, _currUrls.slash);
}

std::string HotUpdateAndDownload::Build(const std::string& address) {
    WebURL.clear();
    WebURL += address;
    // Returned as a copy, so a waiting routine keeps its address when another call to Build
    // overwrites WebURL.
    return WebURL;
}

// OnComplete follows OnFail, so it marks the end of the job, not its success. Both callbacks are
// copied before the call, which lets them replace the field they were read from.
void HotUpdateAndDownload::FailUpdate(const std::string& app) {
    if (auto onFail = OnFail)
        onFail(app);
    if (auto onComplete = OnComplete)
        onComplete(app);
}

engine::Routine HotUpdateAndDownload::GetText(std::string address, int timeoutSeconds, WebAnswer& answer,
                                              std::optional<engine::HttpValidators> ifChanged) {
    auto request = std::make_shared<engine::WebRequest>(address);
    auto body = std::make_shared<engine::DownloadHandlerBuffer>();
    request->SetDownloadHandler(body);
    request->SetDisposeDownloadHandlerOnDispose(true);
    // The bytes as published: they are parsed, and checked against signatures.
    request->SetRequestHeader("Accept-Encoding", "identity");
    if (ifChanged)
        ifChanged->AskIfChanged(*request);
    if (timeoutSeconds > 0)
        request->SetTimeout(timeoutSeconds);
    request->Send();
    _request = request;
    auto done = [request] { return request->isDone(); };
    co_await engine::WaitUntil{done};
    const bool answered = request->result() == engine::WebRequestResult::Success;
    const long code = request->responseCode();
    answer.notModified = answered && code == 304 && ifChanged;
    answer.ok = answered && (code == 200 || answer.notModified);
    if (answer.ok) {
        answer.validators = engine::HttpValidators::Of(*request);
        if (auto why = NotPlainAnswer(*request)) {
            answer = WebAnswer{};
            answer.invalid = engine::WithoutQuery(address) + ": " + *why;
        } else {
            answer.body = body->text();
        }
    } else if (answered && code != 200) {
        engine::Log::Warning("HotUpdateAndDownload>>> " + engine::WithoutQuery(address) + ": status " +
                             std::to_string(code));
    }
    request->Dispose();
    if (_request == request)
        _request.reset();
}

engine::Routine HotUpdateAndDownload::GetSignedText(std::string address, std::string signedPath, int timeoutSeconds,
                                                    WebAnswer& answer,
                                                    std::optional<engine::HttpValidators> ifChanged) {
    const auto& key = engine::Engine::Current().Extension<ContentTrust>().contentKey;
    const auto bytes = [](const std::string& text) {
        return std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    };
    std::optional<ContentRelease> release;
    // A publish that lands between the file and its signature leaves a pair that does not match: asked again,
    // the server answers the new pair.
    for (int attempt = 0; attempt < 2 && !release; ++attempt) {
        answer = {};
        co_await GetText(address, timeoutSeconds, answer, ifChanged);
        if (!answer.ok || answer.notModified || !key)
            co_return;
        WebAnswer signature;
        co_await GetText(SignatureAddress(address), timeoutSeconds, signature);
        release = VerifyContentSignature(*key, signedPath, bytes(answer.body), bytes(signature.body), &answer.refused);
    }
    const std::string folder = signedPath.substr(0, signedPath.rfind('/') + 1);
    if (!release || !ContentReleases(DataDir()).Accept(folder, *release, signedPath, &answer.refused)) {
        answer.ok = false;
        answer.body.clear();
        co_return;
    }
    answer.refused.clear();
}

engine::Routine HotUpdateAndDownload::GetVersionFile(std::string address, std::string signedPath, WebAnswer& answer,
                                                     std::optional<engine::HttpValidators> ifChanged) {
    co_await GetSignedText(std::move(address), signedPath, 0, answer, std::move(ifChanged));
    if (!answer.ok || answer.notModified)
        co_return;
    if (auto why = NotAVersionFile(answer.body)) {
        answer = WebAnswer{};
        answer.invalid = signedPath + ": " + *why;
    }
}

engine::Routine HotUpdateAndDownload::FetchVersionFile(std::shared_ptr<VersionFetch> fetch, std::string signedPath) {
    co_await GetVersionFile(fetch->address, std::move(signedPath), fetch->answer, fetch->ifChanged);
    fetch->done = true;
}

void HotUpdateAndDownload::UpdateGame(const std::string& app, int version) {
    if (version <= 0)
        version = AppConst::wrapVersion();
    const std::string name = app; // app may be one of the fields reset below
    // Comes first, so that the fields set below belong to the new job when its routine starts.
    CancelDownload();
    _currentVersion = version;
    _currentSonApp = name;
    StartRoutine(OnUpdateResource(name));
}

engine::Routine HotUpdateAndDownload::CheckURL(std::string app, int argversion) {
    const bool background = argversion != -1;
    if (!background) {
        app = _currentSonApp;
        argversion = _currentVersion;
    }
    const std::string root = GetResRootPath(app == MAINAPP ? AppConst::wrapVersion() : argversion);
    auto besideFirstCheck = std::exchange(_besideFirstCheck, {});

    if (!AppConst::config().testLocalUrl && !InterfaceManager::isInCN()) {
        co_await engine::WaitForSeconds{kRemoteWait};
        for (int waits = 1; waits < kMostRemoteWaits && !SDKManager::Instance().remoteInit; ++waits)
            co_await engine::WaitForSeconds{kRemoteWait};
        const std::string value = SDKManager::Instance().remoteConfig.GetRemoteValue(std::string(kRemoteUrlsKey));
        if (!value.empty()) {
            std::string error;
            if (auto remote = ParseRemoteConfig(value, &error)) {
                _currRemote = std::move(*remote);
            } else {
                engine::Log::Info(RemoteConfigManager::ErrorMarker);
                engine::Log::Info(value);
                engine::Log::Info(error);
                engine::Log::Info(RemoteConfigManager::ErrorMarker);
            }
        }
    }

    // A copy: another check may replace the lists while this one waits.
    const std::vector<ConfigUrls> entries = AppConst::DebugMode() ? _currRemote.test_urls : _currRemote.urls;
    const Staging staging{DataDir(), app};
    for (const auto& entry : entries) {
        if (entry.url.empty())
            continue;
        for (int attempt = 0; attempt < kCheckAttempts; ++attempt) {
            const std::string address = Build(CheckAddress(entry, root, app));
            engine::Log::Info("CheckURL:" + LoggedAddress(address, entry));
            if (besideFirstCheck && !background)
                std::exchange(besideFirstCheck, {})(entry);
            WebAnswer answer;
            // A server that says the installed version file is still its own (304) answered as well as one
            // that sends it again.
            co_await GetText(address, kCheckTimeoutSeconds, answer, AskIfChanged(staging, address));
            if (!answer.invalid.empty())
                engine::Log::Warning(std::string(kRefusedLine) + answer.invalid);
            if (answer.ok) {
                _currUrls = entry;
                if (const auto& versions = AppConst::getSubAppVersion(); !versions.empty())
                    engine::Prefs::SetString(kRemoteUrlKey, entry.url + GetResRootPath(versions.front()));
                co_return;
            }
            co_await engine::WaitForSeconds{kCheckRetryDelay};
        }
    }

    if (background) {
        BackCancelDownload();
        if (auto onBackFail = OnBackFail)
            onBackFail(app);
    } else {
        CancelDownload();
        if (auto onFail = OnFail)
            onFail(_currentSonApp);
    }
    co_await Forever(); // the job is over: the routine waiting on the check must not go on
}

engine::Routine HotUpdateAndDownload::OnUpdateResource(std::string app) {
    if (!AppConst::UpdateMode()) {
        co_await engine::EndOfFrame{};
        if (auto onComplete = OnComplete)
            onComplete(app);
        co_return;
    }
    if (!IsSafeAppName(app)) {
        engine::Log::Error(std::string(kRefusedLine) + "app name \"" + app + "\"");
        FailUpdate(app);
        co_return;
    }
    if (const auto& lock = engine::Engine::Current().Extension<DataFolderLock>(); !lock.Held()) {
        engine::Log::Error(std::string(kRefusedLine) + app + ": " + lock.why());
        FailUpdate(app);
        co_return;
    }
    const std::string dataDir = DataDir();
    const Staging staging{dataDir, app};
    // The installed files are read while the server answers, which is most of a check with nothing to
    // fetch. A journal still there is finished first, so the plan starts from one whole version.
    const bool remember = engine::Engine::Current().Extension<DigestCacheSetting>().enabled;
    const std::int64_t now = engine::Engine::Current().GetClock().UtcMillis() / 1000;
    auto before = std::make_shared<InstalledDigests>();
    const StopWhenDone stopReading{{before, &before->stop}};
    const auto reading = StartOnWorker([before, staging, remember, now] {
        HealStaging(staging.dataDir);
        if (std::string failure; !FinishInstall(staging, &failure))
            engine::Log::Error(std::string(kRefusedLine) + failure);
        before->installed = ReadInstalledList(staging.InstalledFile());
        if (remember)
            before->cache = DigestCache::Load(DigestCacheFile(staging), now);
        RememberInstalledDigests(before->installed, staging, before->cache, before->stop);
    });
    const std::string root = GetResRootPath(_currentVersion);
    const std::string stamp = CacheBusterStamp(LocalNow());
    std::shared_ptr<VersionFetch> fetch;
    const auto sendVersionFile = [this, &fetch, &staging, &root, &app, &stamp](const ConfigUrls& to) {
        fetch = std::make_shared<VersionFetch>();
        fetch->entry = to;
        fetch->address = Build(VersionFileAddress(to, root, app, stamp));
        fetch->ifChanged = AskIfChanged(staging, fetch->address);
        StartRoutine(FetchVersionFile(fetch, root + app + ".txt"));
    };
    // Nearly always the first entry checked is the one that answers: its version file is then on its way
    // while the check is, and both answers are there in the same frame.
    _besideFirstCheck = sendVersionFile;
    co_await CheckURL("", -1);
    const ConfigUrls entry = _currUrls;
    if (!fetch || fetch->entry != entry)
        sendVersionFile(entry);
    const std::string address = fetch->address;
    engine::Log::Info(std::string(kDownloadLine) + LoggedAddress(address, entry));
    auto fetched = [fetch] { return fetch->done; };
    if (!fetched())
        co_await engine::WaitUntil{fetched};
    WebAnswer answer = std::move(fetch->answer);
    const auto ifChanged = fetch->ifChanged;
    if (!answer.invalid.empty()) {
        // Something answered, but not with a version file: a failed check, never "nothing to update".
        engine::Log::Error(std::string(kRefusedLine) + answer.invalid);
        engine::Prefs::SetString(kMainAppTxtKey, kFailed);
        SendUpdateEvent(kUpdateFail, app);
        FailUpdate(app);
        co_return;
    }
    if (answer.notModified) {
        // The installed copy is the server's version file followed by a line break.
        answer.body = engine::ReadFile(staging.InstalledFile()).value_or("");
        if (answer.body.ends_with('\n'))
            answer.body.pop_back();
        if (answer.validators.empty())
            answer.validators = *ifChanged;
    }
    if (!answer.refused.empty()) {
        // It arrived, but is not the studio's: nothing of it is used, so the fetch counts as failed.
        engine::Prefs::SetString(kMainAppTxtKey, kFailed);
        engine::Log::Error(std::string(kRefusedLine) + answer.refused);
        FailUpdate(app);
        co_return;
    }
    if (!answer.ok) {
        engine::Log::Error(std::string(kUpdateFailedLine) + LoggedAddress(address, entry));
        engine::Prefs::SetString(kMainAppTxtKey, kFailed);
        FailUpdate(app);
        co_return;
    }
    engine::Prefs::SetString(kMainAppTxtKey, kSuccess);

    std::string error;
    auto parsed = ParseVersionFile(std::move(answer.body), &error);
    if (!parsed || !AppOwnsEveryPath(*parsed, app, &error)) {
        engine::Log::Error(std::string(kRefusedLine) + app + ".txt: " + error);
        FailUpdate(app);
        co_return;
    }
    auto server = std::make_shared<const VersionFile>(std::move(*parsed));
    if (app == MAINAPP && BootHealth::IsFailedVersion(dataDir, server->Text())) {
        // This very version did not start on this device: it stays on the one it rolled back to.
        engine::Log::Warning("HotUpdateAndDownload>>> " + app +
                             ".txt: a version that failed to start on this device: not installed again");
        if (auto onNoUpdate = OnNoUpdate)
            onNoUpdate();
        co_return;
    }

    // Thousands of stamps (and the digests of files changed since they were read): off the main thread, as
    // soon as the reading is over.
    auto plan = std::make_shared<UpdatePlan>();
    auto planning = [plan, server, staging, before, reading, remember] {
        reading->running.wait(true);
        *plan = PlanUpdate(*server, before->installed, staging, &before->cache);
        if (const std::string file = DigestCacheFile(staging); remember && !before->cache.Save(file))
            engine::Log::Warning("HotUpdateAndDownload>>> cannot write " + file);
    };
    co_await RunOnWorker(planning);

    if (app != MAINAPP && plan->fetch.size() > kMostFilesFetchedOneByOne) {
        DownloadSonApp(app, _currentVersion);
        co_return;
    }
    auto result = std::make_shared<InstallResult>();
    _installGate = std::make_shared<InstallGate>();
    const auto keep = [staging, address, validators = answer.validators] {
        KeepValidators(staging, address, validators);
    };
    if (plan->fetch.empty()) {
        if (!plan->Unfinished()) {
            keep();
            if (auto onNoUpdate = OnNoUpdate)
                onNoUpdate();
            co_return;
        }
        // An earlier update was stopped after its downloads: finish it rather than mix old and new files.
        engine::Log::Info("HotUpdateAndDownload>>> finishing the interrupted update of " + app);
        co_await InstallOnWorker(plan, server, staging, _installGate, result);
        if (!result->ok) {
            engine::Log::Error(std::string(kRefusedLine) + result->error);
            FailUpdate(app);
            co_return;
        }
        keep();
        if (auto onComplete = OnComplete)
            onComplete(app);
        co_return;
    }

    SendUpdateEvent(kUpdateStart, app);
    // The version file gives no sizes: this sees a disk already below its margin, and each fetched file keeps
    // the margin as it is written.
    if (const auto noRoom = NoRoom(FreeDiskSpace(dataDir), 0, TransferLimits::Current().minFreeDisk)) {
        engine::Log::Error(std::string(kRefusedLine) + app + ": " + *noRoom);
        SendUpdateEvent(kUpdateFail, app);
        FailUpdate(app);
        co_return;
    }
    // While the files are fetched, the installed ones they replace are linked for the install to keep.
    const auto stopLinking = std::make_shared<std::atomic<bool>>(false);
    const StopWhenDone linkingStops{stopLinking};
    const auto linking =
        StartOnWorker([plan, server, staging, stopLinking] { LinkKeptCopies(*plan, *server, staging, *stopLinking); });
    DownloadOneFile::AssetGroup assets;
    for (auto index = plan->fetch.rbegin(); index != plan->fetch.rend(); ++index) {
        const VersionFileEntry& file = server->files[*index];
        auto asset = std::make_shared<DownloadOneFile::Asset>(
            Build(ChangedFileAddress(entry, root, std::string(file.path), std::string(file.digest))),
            staging.File(file.Local()));
        // Beside the staged files, where no listed path's copy goes: every partial name ends in ".part".
        asset->partialFile = staging.Folder() + "/partial/" + std::string(file.Local()) + ".part";
        asset->resumeKey = std::string(file.digest); // another version of the file never splices with this one
        assets.push_back(std::move(asset));
    }
    const DownloadOneFile::AssetGroup fetching = assets;
    enum class Group { Running, Fetched, Failed };
    auto group = std::make_shared<Group>(Group::Running);
    engine::Ref<HotUpdateAndDownload> self(this);
    DownloadOneFile::Instance()->LoadGroup(
        std::move(assets), [group](const DownloadOneFile::AssetGroup&) { *group = Group::Fetched; },
        [group](const DownloadOneFile::AssetGroup&) { *group = Group::Failed; },
        [self](const DownloadOneFile::AssetGroup&, float progress) {
            if (self)
                if (auto onProgress = self->OnProgress)
                    onProgress(progress);
        });
    auto settled = [group] { return *group != Group::Running; };
    co_await engine::WaitUntil{settled};

    if (*group == Group::Fetched) {
        // The digests taken from the bytes as they were written spare the install reading them back.
        auto index = plan->fetch.rbegin();
        for (const auto& asset : fetching)
            if (const auto listed = *index++; !asset->digest.empty())
                plan->stagedDigests.insert_or_assign(listed, asset->digest);
        co_await InstallOnWorker(plan, server, staging, _installGate, result, linking);
    }
    if (!result->ok) {
        if (*group == Group::Failed)
            DownloadOneFile::Instance()->DisposeAll();
        else
            engine::Log::Error(std::string(kRefusedLine) + result->error);
        SendUpdateEvent(kUpdateFail, app);
        FailUpdate(app);
        co_return;
    }
    keep();
    SendUpdateEvent(kUpdateCompleted, app);
    if (auto onComplete = OnComplete) {
        engine::Log::Info("OnComplete " + app);
        onComplete(app);
    }
}

} // namespace resident
