// The background job: sub-apps fetched one after another, each as up to three packs.
#include "runtime/hotupdate/HotUpdateAndDownload.h"

#include "engine/core/Log.h"
#include "engine/io/Files.h"
#include "engine/io/Prefs.h"
#include "engine/net/WebRequest.h"
#include "runtime/config/AppConst.h"
#include "runtime/hotupdate/HotUpdateDetail.h"
#include "runtime/hotupdate/Ownership.h"
#include "runtime/hotupdate/PackMeta.h"
#include "runtime/hotupdate/SafePath.h"
#include "runtime/hotupdate/ServerAddress.h"
#include "runtime/platform/InterfaceManager.h"
#include "runtime/platform/Util.h"
#include "runtime/services/AnalyticsManager.h"
#include "runtime/transfer/BaseWebRequest.h"

#include <algorithm>
#include <bit>
#include <exception>
#include <utility>

namespace resident {
namespace {

using namespace hotupdate;

// How one pack's progress maps into a sub-app of `total` packs; each sub-app runs from 0 to 1.
ProgressRange BackgroundRange(int step, int total) {
    // The second number is a span, not an end: step 2 of 3 at half its transfer reports 0.1 + 0.4
    // * 0.5 = 0.3. With three packs the last ends at 0.9, and BackDownloadNextAppZip reports 1
    // after the version file is written.
    switch (total) {
    case 1:
        return {0.0f, 1.0f};
    case 2:
        if (step == 1)
            return {0.0f, 0.7f};
        if (step == 2 || step == 3)
            return {0.7f, 0.3f};
        break;
    case 3:
        if (step == 1)
            return {0.0f, 0.1f};
        if (step == 2)
            return {0.1f, 0.4f};
        if (step == 3)
            return {0.5f, 0.4f};
        break;
    default:
        break;
    }
    return {0.0f, 0.0f};
}

} // namespace

void HotUpdateAndDownload::BackDownloadSonApp(std::vector<SubAppConfig> subAppList, int downloadFileType,
                                              std::string fileExPathAB, std::string fileExPathRaw) {
    // All names and both folders are checked before any state changes, so a refused call leaves a
    // running job as it was. Empty names and folders pass.
    for (const auto& app : subAppList) {
        if (!app._ProjectName.empty() && !IsSafeAppName(app._ProjectName)) {
            engine::Log::Error(std::string(kRefusedLine) + "app name \"" + app._ProjectName + "\"");
            // The handler is copied before it is called, so a listener may reassign OnBackFail
            // without destroying the function that is running.
            if (auto onBackFail = OnBackFail)
                onBackFail(app._ProjectName);
            return;
        }
    }
    for (const auto* folder : {&fileExPathAB, &fileExPathRaw}) {
        if (!folder->empty() && !IsSafeRelativePath(*folder)) {
            engine::Log::Error(std::string(kRefusedLine) + "unpack folder \"" + *folder + "\"");
            // A refused folder belongs to no single app, so the first app's name is reported, or
            // an empty one when the list is empty.
            if (auto onBackFail = OnBackFail)
                onBackFail(subAppList.empty() ? std::string() : subAppList.front()._ProjectName);
            return;
        }
    }
    // Only names are compared, and in order: a reordered list counts as a new job, while the same
    // names with other versions, file types or folders do not.
    const auto sameName = [](const SubAppConfig& a, const SubAppConfig& b) { return a._ProjectName == b._ProjectName; };
    // The same list goes on as it is; a cancel leaves the record of a stopped job, which is started afresh.
    if (_BacksubAppList && _BackdownloadRoutine.Running() && std::ranges::equal(*_BacksubAppList, subAppList, sameName))
        return;
    // Must come before the assignments below, because it clears the list, index, file type and
    // folders they set.
    BackCancelDownload();
    _BacksubAppList = std::move(subAppList);
    if (_BacksubAppList->empty()) {
        BackCancelDownload();
        engine::Log::Info("nothing to download");
        return;
    }
    _BackNowDownloadIndex = 0;
    _BackdownloadFileType = downloadFileType;
    _BackfileExPathAB = std::move(fileExPathAB);
    _BackfileExPathRaw = std::move(fileExPathRaw);
    _BackdownloadRoutine = StartRoutine(BackDownloadNextAppZip());
}

// Ends the job and puts its fields back to idle: index -1, no list, empty folders. It can be
// called with no job running, and the job's own code calls it both on failure and at the end of
// the list.
void HotUpdateAndDownload::BackCancelDownload() {
    _backJobs.Invalidate();
    if (_BackdownloadRoutine)
        StopRoutineChain(_BackdownloadRoutine);
    _BackdownloadRoutine = {};
    _BackNowDownloadIndex = -1;
    _BacksubAppList.reset();
    _BackdownloadFileType = 0;
    _BackfileExPathAB.clear();
    _BackfileExPathRaw.clear();
    // The member is emptied before the request is disposed, so a nested call finds null and does
    // not dispose it twice. An exception is logged and goes no further, so the second request is
    // still ended.
    if (auto request = std::exchange(_customReq, nullptr)) {
        try {
            request->Dispose();
        } catch (const std::exception& e) {
            engine::Log::Error(std::string("_customReq error : ") + e.what());
        }
    }
    if (auto request = std::exchange(_request, nullptr)) {
        try {
            request->Abort();
            request->Dispose();
        } catch (const std::exception& e) {
            engine::Log::Error(std::string("_request error : ") + e.what());
        }
    }
}

// Gives an empty string while no job runs, since a cancel sets the index to -1 and drops the list.
std::string HotUpdateAndDownload::getNowDownloadingApp() const {
    if (!_BacksubAppList || _BackNowDownloadIndex < 0 ||
        static_cast<std::size_t>(_BackNowDownloadIndex) >= _BacksubAppList->size())
        return "";
    return (*_BacksubAppList)[static_cast<std::size_t>(_BackNowDownloadIndex)]._ProjectName;
}

void HotUpdateAndDownload::StopRoutineChain(const engine::RoutineHandle& routine) {
    StopRoutine(routine); // stopping a routine ends the routines it waits on with it
}

void HotUpdateAndDownload::CheckStartNewDownload() {
    // With two apps, index 0 moves on to 1 and starts it; from index 1, next is 2, which equals
    // the size, and the job ends.
    const int next = _BackNowDownloadIndex + 1;
    if (!_BacksubAppList || static_cast<std::size_t>(next) >= _BacksubAppList->size()) {
        BackCancelDownload(); // the list is done
        return;
    }
    _BackNowDownloadIndex = next;
    _BackdownloadRoutine = StartRoutine(BackDownloadNextAppZip());
}

engine::Routine HotUpdateAndDownload::BackDownloadNextAppZip() {
    const JobRun run = Run(true);
    // A copy, because BackCancelDownload drops the list while this routine still needs the entry.
    // The name reference below points into this copy, so it can still be passed to OnBackFail
    // after a cancel.
    const SubAppConfig job = (*_BacksubAppList)[static_cast<std::size_t>(_BackNowDownloadIndex)];
    const std::string& name = job._ProjectName;
    if (!AppConst::UpdateMode()) {
        co_await engine::EndOfFrame{};
        BackCancelDownload();
        if (auto onBackFail = OnBackFail)
            onBackFail(name);
        co_return;
    }
    // BackDownloadZip reports a failed transfer under this name.
    _currentSonApp = name;
    _currentVersion = job._Version;
    if (name.empty())
        co_return;
    co_await CheckURL(name, job._Version);

    const std::string dataPath = DataDir() + "/";
    const AnalyticsManager::Params params{{kSubAppId, EventAppId(name)},
                                          {kDownloadFrom, _currUrls.url},
                                          {kPreCache, "yes"},
                                          {kFreeSpace, std::to_string(InterfaceManager::GetFreeDiskSpace())}};
    const std::string start = Util::GetTimeString();
    AnalyticsManager::SendEvent(kDownloadStart, params, false);
    auto fail = [this, &params, &name] {
        AnalyticsManager::SendEvent(kDownloadFail, params, false);
        // The cancel comes before the listener is told: a listener that starts a new job from
        // OnBackFail would otherwise have it cancelled right away.
        BackCancelDownload();
        if (auto onBackFail = OnBackFail)
            onBackFail(name);
    };

    struct Pack {
        DownloadFileEnum kind;
        std::string folder;
    };
    // The target folders are put together here, and the flags copied below, so the loop does not
    // read members that a cancel clears.
    const Pack packs[] = {
        {BytesFile, dataPath}, {ABFile, dataPath + _BackfileExPathAB}, {RawFile, dataPath + _BackfileExPathRaw}};
    const int flags = _BackdownloadFileType;
    // Counts the requested kinds, which relies on each kind being a single bit. With BytesFile and
    // RawFile the total is 2: the bytes pack runs from 0 to 0.7 and the raw pack, as step 2, from
    // 0.7 to 1.
    const int totalStep = std::popcount(static_cast<unsigned>(flags & (BytesFile | ABFile | RawFile)));
    int nowStep = 0;
    for (const auto& pack : packs) {
        if (!(flags & pack.kind))
            continue;
        if (pack.kind != BytesFile)
            co_await engine::EndOfFrame{};
        const std::string file = PackName(name, pack.kind);
        // nowStep rises only for requested packs, so steps have no gaps. After a failed transfer
        // this wait does not return, and BackDownloadZip has already reported the failure.
        co_await BackDownloadZip(file, dataPath + file, ++nowStep, totalStep);
        // Nothing is recorded as installed over a pack that did not unpack.
        bool unpacked = false;
        // A pack missing after its transfer leaves unpacked false and fails the job like one that
        // did not unpack.
        if (engine::IsFile(dataPath + file)) {
            auto finished = [&unpacked](bool ok) { unpacked = ok; };
            co_await UnZip(dataPath + file, pack.folder, name, finished);
        }
        if (!unpacked) {
            fail();
            co_return;
        }
    }

    const ConfigUrls entry = _currUrls;
    const std::string root = GetResRootPath(job._Version);
    const std::string address = Build(VersionFileAddress(entry, root, name, CacheBusterStamp(LocalNow())));
    engine::Log::Info(std::string(kDownloadLine) + LoggedAddress(address, entry));
    WebAnswer answer;
    co_await GetVersionFile(address, root + name + ".txt", answer);
    // Both reasons are only logged; answer.ok alone decides whether the job goes on.
    for (const auto* why : {&answer.refused, &answer.invalid})
        if (!why->empty())
            engine::Log::Error(std::string(kRefusedLine) + *why);
    if (!answer.ok) {
        fail();
        co_return;
    }
    // The version file is written after every requested pack has unpacked. A job that fails
    // earlier leaves the previous one in place, so it does not claim content that is not there.
    if (std::string error; !engine::WriteFileAtomic(dataPath + name + ".txt", answer.body, &error)) {
        engine::Log::Error("HotUpdateAndDownload>>> cannot write " + dataPath + name + ".txt: " + error);
        fail();
        co_return;
    }
    const std::string base = dataPath + name;
    // The archives are no longer needed once unpacked. Their names are spelled out here and not
    // taken from PackName, so a change of pack names has to be made in both places. The waits
    // spread the deletions over several frames.
    RemoveFile(base + "bytes.zip");
    co_await engine::EndOfFrame{};
    RemoveFile(base + ".zip");
    co_await engine::EndOfFrame{};
    co_await engine::EndOfFrame{};
    RemoveFile(base + "raw.zip");
    co_await engine::EndOfFrame{};
    co_await engine::EndOfFrame{};

    // Integer division drops the remainder: a difference of 12500 is sent as 12.
    const auto elapsed = (std::stoll(Util::GetTimeString()) - std::stoll(start)) / 1000;
    AnalyticsManager::SendEvent(kDownloadCompleted,
                                AnalyticsManager::Params{{kSubAppId, EventAppId(name)},
                                                         {kPreCache, "yes"},
                                                         {kDownloadFrom, _currUrls.url},
                                                         {kDownloadTime, std::to_string(elapsed)}},
                                false);
    // Stored after the last step that can fail the job and before the listeners run, so
    // OnBackComplete already finds the new version recorded.
    engine::Prefs::SetInt(InstallKey(name), job._Version);
    if (auto onBackProgress = OnBackProgress)
        onBackProgress(1.0f);
    if (auto onBackComplete = OnBackComplete)
        onBackComplete(name);
    if (!Stopped(run)) // a listener may have ended the job
        CheckStartNewDownload();
}

// Fetches one pack and maps its progress into the sub-app's range. The strings are taken by value,
// so the coroutine owns them while it is suspended.
engine::Routine HotUpdateAndDownload::BackDownloadZip(std::string fileUrl, std::string localUrl, int step, int total) {
    const JobRun run = Run(true);
    const ProgressRange range = BackgroundRange(step, total);
    std::function<void(float)> progress = [this, range](float p) {
        if (auto onBackProgress = OnBackProgress)
            onBackProgress(range.base + range.span * p);
    };
    std::function<void()> fail = [this] {
        BackCancelDownload();
        // BackCancelDownload leaves _currentSonApp alone, so the name is still there after the
        // cancel.
        if (auto onBackFail = OnBackFail)
            onBackFail(_currentSonApp);
    };
    std::function<void()> none;
    co_await _DownLoad(std::move(fileUrl), std::move(localUrl), progress, none, fail, true, false);
    // Waiting forever keeps the caller from resuming: it would otherwise find no usable pack and
    // report the same failure a second time.
    if (Stopped(run))
        co_await Forever(); // a transfer error ended the job
    // Reports the exact end of the range whatever the last transfer callback said, for example 0.7
    // after step 1 of 2.
    if (auto onBackProgress = OnBackProgress)
        onBackProgress(range.base + range.span);
    co_await engine::EndOfFrame{};
}

} // namespace resident
