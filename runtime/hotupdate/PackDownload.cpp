// Streaming downloads of files and packs, unpacking, removal of an app and cancelling the foreground work.
#include "runtime/hotupdate/HotUpdateAndDownload.h"

#include "engine/core/Engine.h"
#include "engine/core/Log.h"
#include "engine/core/SceneObject.h"
#include "engine/io/Files.h"
#include "engine/net/WebRequest.h"
#include "runtime/hotupdate/ContentSignature.h"
#include "runtime/hotupdate/HotUpdateDetail.h"
#include "runtime/hotupdate/InstallJournal.h"
#include "runtime/hotupdate/Ownership.h"
#include "runtime/hotupdate/PackMeta.h"
#include "runtime/hotupdate/ServerAddress.h"
#include "runtime/hotupdate/VersionFile.h"
#include "runtime/hotupdate/ZipUnpack.h"
#include "runtime/platform/Util.h"
#include "runtime/transfer/DownloadOneFile.h"
#include "runtime/transfer/StreamingWebRequest.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>
#include <utility>

namespace resident {
namespace {

namespace fs = std::filesystem;
using namespace hotupdate;

// How one pack's progress maps into a foreground job of `total` packs.
ProgressRange ForegroundRange(int step, int total) {
    // Each result is {base, span}. Of three packs, the first covers 0 to 0.1, the second 0.1 to
    // 0.5 and the third 0.5 to 0.9; halfway through the second, DownloadZip reports 0.1 + 0.4 *
    // 0.5 = 0.3. An unknown step reports 0.
    if (total == 3) {
        switch (step) {
        case 1:
            return {0.0f, 0.1f};
        case 2:
            return {0.1f, 0.4f};
        case 3:
            return {0.5f, 0.4f};
        default:
            return {0.0f, 0.0f};
        }
    }
    if (step == 1)
        return {0.0f, 0.7f};
    if (step == 2 || step == 3)
        return {0.7f, 0.2f};
    return {0.0f, 0.0f};
}

// A missing folder or a plain file at path is left alone, and errors land in ec instead of being
// thrown.
void RemoveFolder(const std::string& path) {
    std::error_code ec;
    if (fs::is_directory(path, ec))
        fs::remove_all(path, ec);
}

} // namespace

// Fetches one file or pack and ends in loadComplete or loadFail, either of which may be empty. A
// pack first goes through CheckZipFileMeta, whose answer can end the routine early or supply the
// expected size and digest. The transfer writes to temp, and a plain file with autoMoveFile is
// renamed to localUrl afterwards.
engine::Routine HotUpdateAndDownload::_DownLoad(std::string fileUrl, std::string localUrl,
                                                std::function<void(float)> loadProgress,
                                                std::function<void()> loadComplete, std::function<void()> loadFail,
                                                bool isZip, bool autoMoveFile) {
    engine::Log::Info(std::string(kDownloadLine) + fileUrl + "   " + localUrl);
    const std::string dataDir = DataDir();
    // A localUrl that does not contain P is taken as relative to it: "room1.zip" becomes
    // P/room1.zip.
    if (localUrl.find(dataDir) == std::string::npos)
        localUrl = dataDir + "/" + localUrl;
    // Copied before the first co_await, so the pack address and the later download address use the
    // same entry even if _currUrls changes during the waits.
    const ConfigUrls entry = _currUrls;
    const std::string root = GetResRootPath(_currentVersion);
    _totalSize = 0;
    // With a content key a pack is taken only as its signed metadata describes it.
    const bool signedOnly = isZip && engine::Engine::Current().Extension<ContentTrust>().contentKey.has_value();
    std::optional<ZipMeta> meta;

    // The pack's address without the entry's suffix, which each request adds itself.
    const std::string pack = PackAddress(entry, root, fileUrl);
    if (isZip) {
        co_await CheckZipFileMeta(pack, root + fileUrl + std::string(kZipMetaExtension));
        // CheckZipFileMeta answers through members that the next check overwrites, so the result
        // is taken over into a local straight after the wait.
        meta = _zipMeta ? ParseZipMeta(*_zipMeta) : std::nullopt;
        if (signedOnly && !meta) {
            if (_zipMetaRefused.empty()) // a refused signature has said why already
                engine::Log::Error(std::string(kRefusedLine) + fileUrl + ": no signed metadata");
            if (loadFail)
                loadFail();
            co_return;
        }
        if (meta) {
            // Shared with the worker's lambda, so the string stays alive for the worker even if
            // this routine is destroyed while the digest is being computed.
            auto digest = std::make_shared<std::string>();
            if (engine::IsFile(localUrl)) {
                auto digesting = [digest, localUrl] { *digest = Util::md5file(localUrl); }; // a pack: off the frame
                co_await RunOnWorker(digesting);
            }
            // An empty digest means no local pack was hashed. Without that test, metadata with an
            // empty md5 would match a missing file and the download would be skipped.
            if (!digest->empty() && *digest == meta->md5) {
                engine::Log::Info("Download...和本地相同:" + localUrl);
                if (loadComplete)
                    loadComplete();
                co_return;
            }
            _totalSize = meta->size;
        }
    }

    // With its digest in the address, a pack published since the metadata was read cannot be served instead.
    const std::string address =
        Build(meta ? ChangedFileAddress(entry, root, fileUrl, meta->md5) : WithSuffix(pack, entry));
    engine::Log::Info(std::string(kDownloadLine) + LoggedAddress(address, entry));
    std::error_code ec;
    fs::create_directories(fs::path(localUrl).parent_path(), ec);
    // With autoMoveFile the old localUrl stays in place while the transfer runs; otherwise the
    // transfer writes straight to it.
    const std::string temp = autoMoveFile ? localUrl + std::string(kPendingSuffix) : localUrl;
    std::shared_ptr<StreamingWebRequest> request;
    try {
        request = std::make_shared<StreamingWebRequest>(address, temp, _totalSize);
    } catch (const fs::filesystem_error& e) {
        engine::Log::Error(std::string("HotUpdateAndDownload>>> ") + e.what());
        if (loadFail)
            loadFail();
        co_return;
    }
    request->OnProgress = std::move(loadProgress);
    // Held by the member so CancelDownload can reach the transfer; the local pointer keeps the
    // request alive here when that member is cleared or replaced.
    _customReq = request;
    co_await *request;
    request->Dispose();

    // A cancel of the other job may dispose this transfer too: it then reports an error. A download started
    // meanwhile took over _customReq but left this transfer running.
    bool failed = request->IsError();
    if (!failed && signedOnly) {
        auto digest = std::make_shared<std::string>();
        auto digesting = [digest, temp] { *digest = Util::md5fileOrEmpty(temp); };
        co_await RunOnWorker(digesting);
        // meta is set here, because signedOnly without metadata returned above. The check comes
        // before loadComplete, so no caller is told of a pack with the wrong digest.
        if (*digest != meta->md5) {
            engine::Log::Error(std::string(kRefusedLine) + fileUrl + ": its digest is " + *digest +
                               ", its signed metadata lists " + meta->md5);
            failed = true;
        }
    }
    // A pack is not moved even with autoMoveFile: it is still at temp, under its pending name,
    // when loadComplete runs.
    if (!failed && autoMoveFile && !isZip && engine::IsFile(temp)) {
        fs::rename(temp, localUrl, ec); // replaces localUrl in one step
        if (ec)
            engine::Log::Error("HotUpdateAndDownload>>> cannot move " + temp + ": " + ec.message());
        failed = static_cast<bool>(ec);
    }
    if (failed) {
        // Without autoMoveFile, temp is localUrl itself, so a failed transfer also leaves no
        // earlier file there.
        RemoveFile(temp);
        if (loadFail)
            loadFail();
    } else if (loadComplete) {
        loadComplete();
    }
    // Clearing it unconditionally could drop the request of a newer download, which CancelDownload
    // would then no longer find.
    if (_customReq == request)
        _customReq.reset();
}

// Leaves the metadata text in _zipMeta, or the reason for refusing it in _zipMetaRefused. Clearing
// _zipMeta first keeps a failed request from passing on the previous pack's metadata. zipUrl must
// come without the entry's suffix.
engine::Routine HotUpdateAndDownload::CheckZipFileMeta(std::string zipUrl, std::string signedPath) {
    _zipMeta.reset();
    // The path cut from zipUrl keeps that address's percent-encoding and separators; _DownLoad
    // passes the plain path instead.
    if (signedPath.empty() && zipUrl.starts_with(_currUrls.url))
        signedPath = zipUrl.substr(_currUrls.url.size()) + std::string(kZipMetaExtension);
    // The extension goes on before the suffix, so it belongs to the path: "room1.zip" becomes
    // "room1.zip.txt?" and then the suffix.
    const std::string metaUrl = Build(WithSuffix(zipUrl + std::string(kZipMetaExtension), _currUrls));
    WebAnswer answer;
    co_await GetSignedText(metaUrl, std::move(signedPath), 0, answer);
    _zipMetaRefused = answer.refused.empty() ? answer.invalid : answer.refused;
    if (!_zipMetaRefused.empty())
        engine::Log::Error(std::string(kRefusedLine) + _zipMetaRefused);
    if (answer.ok)
        _zipMeta = std::move(answer.body);
}

// Runs _DownLoad as one step of the foreground job, scaling its progress into the step's range.
// Only a pack that must arrive reports a failure through OnFail; for an optional one the failure
// passes silently and the step still counts as done.
engine::Routine HotUpdateAndDownload::DownloadZip(std::string fileUrl, std::string localUrl, int step, int total,
                                                  bool must) {
    const JobRun run = Run(false);
    const ProgressRange range = ForegroundRange(step, total);
    std::function<void(float)> progress = [this, range](float p) {
        // The handler is copied before the call, so it may replace or clear OnProgress while it
        // runs.
        if (auto onProgress = OnProgress)
            onProgress(range.base + range.span * p);
    };
    std::function<void()> fail;
    if (must)
        fail = [this] {
            if (auto onFail = OnFail)
                onFail(_currentSonApp);
        };
    std::function<void()> none;
    co_await _DownLoad(std::move(fileUrl), std::move(localUrl), progress, none, fail, true, false);
    if (Stopped(run))
        co_await Forever();
    // Reported explicitly because a pack that already matches its metadata is not transferred and
    // sends no progress of its own.
    if (auto onProgress = OnProgress)
        onProgress(range.base + range.span);
    co_await engine::EndOfFrame{};
}

engine::Routine HotUpdateAndDownload::UnZip(std::string localfile, std::string dataPath, std::string app,
                                            std::function<void(bool)> finished) {
    // Entries are judged by where they land below P. A background pack may unpack into a folder the game
    // names, below which it may write anything but what is kept from it. A folder outside P is no app's.
    std::string folder = dataPath;
    // Without this, P/bytes/ would give the prefix "bytes//". IsKeptFrom would then see a second
    // slash after the folder and no longer recognise the main app's code files.
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    const fs::path relative = fs::path(folder).lexically_normal().lexically_relative(DataDir());
    // The empty test must come first, since an empty path has no first component to read. P/room1
    // gives "room1", P itself gives "." and a folder beside P starts with "..".
    const bool inside = !relative.empty() && *relative.begin() != "..";
    const std::string prefix = relative == "." ? "" : relative.generic_string() + "/";
    EntryRule owned = [app = std::move(app), prefix, inside](std::string_view entry) {
        const std::string path = prefix + std::string(entry);
        return inside && (prefix.empty() ? AppOwnsPath(app, path) : !IsKeptFrom(app, path));
    };
    return UnpackZipOnWorker(std::move(localfile), std::move(dataPath), ZipLimits::Current(), std::move(finished),
                             std::move(owned));
}

// This is no coroutine, so _currentSonApp is read at the call and a later change does not alter
// which app the entries are judged for.
engine::Routine HotUpdateAndDownload::UnZip(std::string localfile, std::string dataPath) {
    return UnZip(std::move(localfile), std::move(dataPath), _currentSonApp);
}

void HotUpdateAndDownload::DownloadAFile(const std::string& app, const std::string& fileUrl,
                                         const std::string& localUrl, std::function<void(float)> onProgress,
                                         std::function<void()> onComplete, std::function<void()> onFail, bool isZip) {
    const auto slash = fileUrl.find('/');
    if (slash == std::string::npos)
        return;
    // The first segment, the base address, then the rest.
    const std::string path = fileUrl.substr(0, slash) + _currUrls.url + fileUrl.substr(slash + 1);
    _currentSonApp = app;
    StartRoutine(
        _DownLoad(path, localUrl, std::move(onProgress), std::move(onComplete), std::move(onFail), isZip, true));
}

void HotUpdateAndDownload::DeleteApp(const std::string& app) {
    std::string name = app;
    // Lower-cased before the check, so the name checked is the name deleted: "Bytes" would pass
    // IsSafeAppName as it stands, yet delete P/bytes. The unsigned char parameter keeps negative
    // char values out of tolower.
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    if (!IsSafeAppName(name)) {
        engine::Log::Error(std::string(kRefusedLine) + "app name \"" + app + "\"");
        return;
    }
    const std::string base = DataDir() + "/" + name;
    // The version file goes first: IsAppIsInstalled needs it, so a deletion cut short already
    // counts as not installed.
    RemoveFile(base + ".txt");
    RemoveFolder(base);
    RemoveFolder(base + "raw");
    RemoveFile(base + ".zip");
    RemoveFile(base + "raw.zip");
}

bool HotUpdateAndDownload::IsAppIsInstalled(const std::string& app) const {
    const std::string base = DataDir() + "/" + app;
    std::error_code ec;
    return engine::IsFile(base + ".txt") && fs::is_directory(base, ec);
}

// Stops foreground and background work alike. The jobs are invalidated before the transfers are
// disposed, because a disposed transfer reports an error to whatever still waits on it. Each
// pointer is exchanged for null before use, so a nested or repeated cancel finds nothing to
// dispose twice.
void HotUpdateAndDownload::CancelDownload() {
    _jobs.Invalidate();
    _backJobs.Invalidate();
    if (auto gate = std::exchange(_installGate, nullptr))
        gate->Cancel();
    StopAllRoutines();
    if (auto request = std::exchange(_customReq, nullptr)) {
        try {
            request->Dispose();
        } catch (...) {
            // cancelling never fails
        }
    }
    if (auto request = std::exchange(_request, nullptr)) {
        try {
            request->Abort();
            request->Dispose();
        } catch (...) {
            // cancelling never fails
        }
    }
    if (DownloadOneFile::IsInited()) {
        auto* queue = DownloadOneFile::Instance();
        queue->DisposeAll();
        engine::Object::Destroy(&queue->gameObject());
    }
}

} // namespace resident
