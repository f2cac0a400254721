#include "runtime/transfer/Item.h"

#include "engine/core/Engine.h"
#include "engine/core/Log.h"
#include "engine/io/Md5.h"
#include "runtime/transfer/CancelGate.h"
#include "runtime/transfer/SpoolingDownloader.h"
#include "runtime/transfer/TransferLimits.h"

#include <atomic>
#include <filesystem>
#include <fstream>

namespace resident {
namespace {

constexpr const char* kStartLine = "DownloadOneFile>> start load:";
constexpr const char* kErrorLine = "DownloadOneFile>> error:";
constexpr const char* kSuccessLine = "DownloadOneFile>> success:";

// Whether the disk holding folder takes size more bytes and keeps margin bytes free.
bool Fits(const std::filesystem::path& folder, std::size_t size, std::uint64_t margin) {
    const auto noRoom = NoRoom(FreeDiskSpace(folder.string()), size, margin);
    if (noRoom)
        engine::Log::Error("DownloadOneFile>> " + *noRoom);
    return !noRoom;
}

enum class Written { Failed, Kept, New };

// Puts the body at a path that holds no file yet; an existing file is left as it is (Kept). A body in memory is
// written, one in the partial file is moved. Fails when the directory or the file couldn't be written, or the
// disk would keep less than margin bytes free (nothing is left behind then).
Written WriteNewFile(const std::string& path, SpoolingDownloader& body, std::uint64_t margin) {
    namespace fs = std::filesystem;
    const fs::path file(path);
    std::error_code ec;
    if (file.has_parent_path())
        fs::create_directories(file.parent_path(), ec);
    if (ec)
        return Written::Failed;
    if (body.spooled()) {
        const bool closed = body.CloseFile();
        const bool kept = fs::exists(fs::symlink_status(file, ec));
        if (closed && !kept)
            fs::rename(body.partialFile(), file, ec);
        SpoolingDownloader::Discard(body.partialFile());
        return !closed || ec ? Written::Failed : kept ? Written::Kept : Written::New;
    }
    const std::vector<std::uint8_t>& data = body.memory();
    if (fs::exists(fs::symlink_status(file, ec)))
        return Written::Kept;
    if (!Fits(file.has_parent_path() ? file.parent_path() : fs::path("."), data.size(), margin))
        return Written::Failed;
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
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

// A fetched body written to its file, and its digest taken, on a worker while the frames go on. A stop lets
// the write that has begun finish, and keeps one that has not from starting.
struct Item::Store : engine::YieldInstruction {
    std::shared_ptr<SpoolingDownloader> body;
    std::string path;
    std::uint64_t minFreeDisk = 0;
    CancelGate gate;
    std::atomic<bool> running{true};
    Written written = Written::Failed; // read once running is false
    std::string digest;                // of a body that was in memory and is now the new file

    bool IsWaiting() override { return running.load(std::memory_order_acquire); }
    void Run() {
        if (const auto held = gate.Enter()) {
            written = WriteNewFile(path, *body, minFreeDisk);
            if (written == Written::New && !body->spooled())
                digest = BytesDigest(body->memory());
        }
        body.reset();
        running.store(false, std::memory_order_release);
    }
};

void Item::StartDownload(std::shared_ptr<DownloadOneFile::Asset> asset) {
    _asset = std::move(asset);
    _isComplete = false;
    engine::Log::Info(kStartLine + _asset->LocalFile());
    StartRoutine(Download());
}

void Item::StopDownload() {
    StopAllRoutines();
    if (_store)
        _store->gate.Cancel();
    _store.reset();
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
    auto written = Written::Failed;
    if (!currentDownload->isError()) {
        _store = std::make_shared<Store>();
        _store->body = currentDownload->ReleaseBody();
        _store->path = asset->LocalFile();
        _store->minFreeDisk = TransferLimits::Current().minFreeDisk;
        engine::Engine::Current().Workers().Submit([store = _store] { store->Run(); });
        co_await *_store;
        written = _store->written;
        asset->digest = std::move(_store->digest); // a body that went to its partial file has none here
        _store.reset();
    }
    currentDownload.reset();
    if (written == Written::Failed) {
        engine::Log::Info(kErrorLine + asset->LocalFile());
        if (auto onError = asset->onError)
            onError();
        co_return;
    }
    if (auto onComplete = asset->onComplete)
        onComplete(*asset);
    engine::Log::Info(kSuccessLine + asset->LocalFile());
    if (self)
        _isComplete = true;
}

} // namespace resident
