// The controller itself, server selection and the incremental update of an app from its version file.
#include "runtime/hotupdate/HotUpdateAndDownload.h"

#include "engine/core/Engine.h"
#include "engine/core/Log.h"
#include "engine/io/Prefs.h"
#include "engine/net/DownloadHandler.h"
#include "engine/net/WebRequest.h"
#include "runtime/Managers.h"
#include "runtime/config/AppConst.h"
#include "runtime/config/CodeCheck.h"
#include "runtime/hotupdate/ContentReleases.h"
#include "runtime/hotupdate/ContentSignature.h"
#include "runtime/hotupdate/DigestCache.h"
#include "runtime/hotupdate/HotUpdateDetail.h"
#include "runtime/hotupdate/InstallJournal.h"
#include "runtime/hotupdate/Ownership.h"
#include "runtime/hotupdate/ServerAddress.h"
#include "runtime/hotupdate/VersionFile.h"
#include "runtime/platform/InterfaceManager.h"
#include "runtime/services/AnalyticsManager.h"
#include "runtime/services/SDKManager.h"
#include "runtime/transfer/DownloadOneFile.h"
#include "runtime/transfer/TransferLimits.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <set>
#include <span>

namespace resident {
namespace {

using namespace hotupdate;

constexpr int kCheckAttempts = 3;
constexpr int kCheckTimeoutSeconds = 5;
constexpr double kCheckRetryDelay = 1.0;
constexpr double kRemoteWait = 0.1;
constexpr int kMostRemoteWaits = 50;
constexpr std::string_view kUpdateFailedLine = "AppUpdateAndDownload>> 更新失败:";

void SendUpdateEvent(const char* name, const std::string& app) {
    AnalyticsManager::SendEvent(name, AnalyticsManager::Params{{kSubAppId, app}}, false);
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

// Tells the worker reading the installed files to stop when the routine goes, whichever way it ends.
struct StopWhenDone {
    std::shared_ptr<InstalledDigests> reading;
    ~StopWhenDone() { reading->stop = true; }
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
        return CheckCodeBeforeInstall(locate, trust, error);
    };
}

// Puts the plan's files in place and writes the installed version file, on a worker: every fetched file's
// digest is checked first, and the code it brings.
engine::Routine InstallOnWorker(std::shared_ptr<const UpdatePlan> plan, std::shared_ptr<const VersionFile> server,
                                Staging staging, std::shared_ptr<InstallGate> gate,
                                std::shared_ptr<InstallResult> result) {
    auto install = [plan, server, staging, gate, result, verify = CodeCheckFor(*plan, *server, staging)] {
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
    // An install the process did not live to finish is completed before anything reads the apps' files.
    const std::string dataDir = DataDir();
    for (const auto& app : AppsWithJournal(dataDir)) {
        engine::Log::Info("HotUpdateAndDownload>>> finishing the interrupted install of " + app);
        if (std::string error; !FinishInstall(Staging{dataDir, app}, &error))
            engine::Log::Error(std::string(kRefusedLine) + error);
    }
}

std::string HotUpdateAndDownload::GetResRootPath(int version) const {
    return ResRootPath(OnAndroid(), AppConst::DebugMode(), version);
}

std::string HotUpdateAndDownload::EncodeURL(const std::string& url) const {
    return resident::EncodeURL(url, _currUrls.slash);
}

std::string HotUpdateAndDownload::Build(const std::string& address) {
    WebURL.clear();
    WebURL += address;
    return WebURL;
}

void HotUpdateAndDownload::FailUpdate(const std::string& app) {
    if (auto onFail = OnFail)
        onFail(app);
    if (auto onComplete = OnComplete)
        onComplete(app);
}

engine::Routine HotUpdateAndDownload::GetText(std::string address, int timeoutSeconds, WebAnswer& answer) {
    auto request = std::make_shared<engine::WebRequest>(address);
    auto body = std::make_shared<engine::DownloadHandlerBuffer>();
    request->SetDownloadHandler(body);
    request->SetDisposeDownloadHandlerOnDispose(true);
    if (timeoutSeconds > 0)
        request->SetTimeout(timeoutSeconds);
    request->Send();
    _request = request;
    auto done = [request] { return request->isDone(); };
    co_await engine::WaitUntil{done};
    answer.ok = request->result() == engine::WebRequestResult::Success && request->responseCode() == 200;
    if (answer.ok)
        answer.body = body->text();
    request->Dispose();
    if (_request == request)
        _request.reset();
}

engine::Routine HotUpdateAndDownload::GetSignedText(std::string address, std::string signedPath, int timeoutSeconds,
                                                    WebAnswer& answer) {
    const auto& key = engine::Engine::Current().Extension<ContentTrust>().contentKey;
    const auto bytes = [](const std::string& text) {
        return std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    };
    std::optional<ContentRelease> release;
    // A publish that lands between the file and its signature leaves a pair that does not match: asked again,
    // the server answers the new pair.
    for (int attempt = 0; attempt < 2 && !release; ++attempt) {
        answer = {};
        co_await GetText(address, timeoutSeconds, answer);
        if (!answer.ok || !key)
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

void HotUpdateAndDownload::UpdateGame(const std::string& app, int version) {
    if (version <= 0)
        version = AppConst::wrapVersion();
    const std::string name = app; // app may be one of the fields reset below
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
    for (const auto& entry : entries) {
        if (entry.url.empty())
            continue;
        for (int attempt = 0; attempt < kCheckAttempts; ++attempt) {
            const std::string address = Build(CheckAddress(entry, root, app));
            engine::Log::Info("CheckURL:" + LoggedAddress(address, entry));
            WebAnswer answer;
            co_await GetText(address, kCheckTimeoutSeconds, answer);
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
    const std::string dataDir = DataDir();
    const Staging staging{dataDir, app};
    // The installed files are read while the server answers, which is most of a check with nothing to
    // fetch. A journal still there is finished first, so the plan starts from one whole version.
    const bool remember = engine::Engine::Current().Extension<DigestCacheSetting>().enabled;
    const std::int64_t now = engine::Engine::Current().GetClock().UtcMillis() / 1000;
    auto before = std::make_shared<InstalledDigests>();
    const StopWhenDone stopReading{before};
    const auto reading = StartOnWorker([before, staging, remember, now] {
        if (std::string failure; !FinishInstall(staging, &failure))
            engine::Log::Error(std::string(kRefusedLine) + failure);
        before->installed = ReadInstalledList(staging.InstalledFile());
        if (remember)
            before->cache = DigestCache::Load(DigestCacheFile(staging), now);
        RememberInstalledDigests(before->installed, staging, before->cache, before->stop);
    });
    co_await CheckURL("", -1);

    const std::string root = GetResRootPath(_currentVersion);
    const ConfigUrls entry = _currUrls;
    const std::string address = Build(VersionFileAddress(entry, root, app, CacheBusterStamp(LocalNow())));
    engine::Log::Info(std::string(kDownloadLine) + LoggedAddress(address, entry));
    WebAnswer answer;
    co_await GetSignedText(address, root + app + ".txt", 0, answer);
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
    if (plan->fetch.empty()) {
        if (!plan->Unfinished()) {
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
    DownloadOneFile::AssetGroup assets;
    for (auto index = plan->fetch.rbegin(); index != plan->fetch.rend(); ++index) {
        const VersionFileEntry& file = server->files[*index];
        assets.push_back(std::make_shared<DownloadOneFile::Asset>(
            Build(ChangedFileAddress(entry, root, std::string(file.path), std::string(file.digest))),
            staging.File(file.Local())));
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
        co_await InstallOnWorker(plan, server, staging, _installGate, result);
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
    SendUpdateEvent(kUpdateCompleted, app);
    if (auto onComplete = OnComplete) {
        engine::Log::Info("OnComplete " + app);
        onComplete(app);
    }
}

} // namespace resident
