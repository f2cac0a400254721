#include "runtime/transfer/Item.h"

#include "engine/core/Log.h"
#include "engine/io/Md5.h"
#include "runtime/transfer/SpoolingDownloader.h"
#include "runtime/transfer/TransferLimits.h"

#include <filesystem>
#include <fstream>

namespace resident {
namespace {

constexpr const char* kStartLine = "DownloadOneFile>> start load:";
constexpr const char* kErrorLine = "DownloadOneFile>> error:";
constexpr const char* kSuccessLine = "DownloadOneFile>> success:";

// Whether the disk holding folder takes size more bytes and keeps its margin free.
bool Fits(const std::filesystem::path& folder, std::size_t size) {
    const auto noRoom = NoRoom(FreeDiskSpace(folder.string()), size, TransferLimits::Current().minFreeDisk);
    if (noRoom)
        engine::Log::Error("DownloadOneFile>> " + *noRoom);
    return !noRoom;
}

enum class Written { Failed, Kept, New };

// Puts the body at a path that holds no file yet; an existing file is left as it is (Kept). A body in memory is
// written, one in the partial file is moved. Fails when the directory or the file couldn't be written, or the
// disk would keep less than its margin free (nothing is left behind then).
Written WriteNewFile(const std::string& path, SimpleDownload& download) {
    namespace fs = std::filesystem;
    const fs::path file(path);
    std::error_code ec;
    if (file.has_parent_path())
        fs::create_directories(file.parent_path(), ec);
    if (ec)
        return Written::Failed;
    SpoolingDownloader* body = download.Body();
    if (body && body->spooled()) {
        const bool closed = body->CloseFile();
        const bool kept = fs::exists(fs::symlink_status(file, ec));
        if (closed && !kept)
            fs::rename(body->partialFile(), file, ec);
        SpoolingDownloader::Discard(body->partialFile());
        return !closed || ec ? Written::Failed : kept ? Written::Kept : Written::New;
    }
    const std::vector<std::uint8_t>* data = download.Data();
    if (!data || fs::exists(fs::symlink_status(file, ec)))
        return Written::Kept;
    if (!Fits(file.has_parent_path() ? file.parent_path() : fs::path("."), data->size()))
        return Written::Failed;
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(data->data()), static_cast<std::streamsize>(data->size()));
    out.close();
    if (out)
        return Written::New;
    fs::remove(file, ec);
    return Written::Failed;
}

std::string BytesDigest(const std::vector<std::uint8_t>& data) {
    engine::Md5 digest;
    digest.Update({reinterpret_cast<const char*>(data.data()), data.size()});
    return digest.Finish();
}

} // namespace

void Item::StartDownload(std::shared_ptr<DownloadOneFile::Asset> asset) {
    _asset = std::move(asset);
    _isComplete = false;
    engine::Log::Info(kStartLine + _asset->LocalFile());
    StartRoutine(Download());
}

void Item::StopDownload() {
    StopAllRoutines();
    if (currentDownload)
        currentDownload->Dispose();
    currentDownload.reset();
    _asset.reset();
}

engine::Routine Item::Download() {
    engine::Ref<Item> self(this); // the asset's callbacks may stop and destroy this item
    auto asset = _asset;
    currentDownload = std::make_unique<SimpleDownload>(asset->WebUrl(), asset->PartialFile(), asset->resumeKey);
    co_await *currentDownload;

    // A failed write fails the asset too: its callers must not take a missing file for a fetched one. A partial
    // file of a failed transfer stays for the next download of the asset to resume.
    const auto written =
        currentDownload->isError() ? Written::Failed : WriteNewFile(asset->LocalFile(), *currentDownload);
    if (written == Written::Failed) {
        engine::Log::Info(kErrorLine + asset->LocalFile());
        if (auto onError = asset->onError)
            onError();
        co_return;
    }
    // A body that went to its partial file is not in memory: its digest is taken from the file where needed.
    const auto* inMemory = currentDownload->Data();
    asset->digest = written == Written::New && inMemory ? BytesDigest(*inMemory) : std::string();
    if (auto onComplete = asset->onComplete)
        onComplete(*asset);
    engine::Log::Info(kSuccessLine + asset->LocalFile());
    if (self)
        _isComplete = true;
}

} // namespace resident
