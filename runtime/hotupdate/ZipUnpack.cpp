/*
 * Unpacks a zip archive into a folder, either on the calling thread or on a worker that a
 * coroutine waits for. The work runs in two passes: the first judges the archive's entries by
 * name, kind and stated size and builds a list, and the second writes from that list, so an entry
 * refused in the first pass leaves no file written. Helpers report trouble by throwing a Failure,
 * which UnpackZip turns into a log line and false. Files completed before a failure in the second
 * pass stay on disk. Free space is checked once for the total and again while each file is
 * written.
 */
#include "runtime/hotupdate/ZipUnpack.h"

#include "engine/core/Log.h"
#include "engine/io/UniqueFd.h"
#include "runtime/hotupdate/SafePath.h"
#include "runtime/transfer/OtherThread.h"

#include <sys/stat.h>
#include <zip.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <system_error>
#include <vector>

namespace resident {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kCopyBuffer = 256 * 1024;
constexpr zip_uint64_t kFreeSpaceCheckEvery = 256 * 1024; // bytes written between looks at the free space
constexpr std::string_view kMacResourceFolder = "__MACOSX/";

struct ArchiveCloser {
    void operator()(zip_t* z) const { zip_discard(z); } // opened read-only: nothing to write back
};
struct EntryCloser {
    void operator()(zip_file_t* f) const { zip_fclose(f); }
};

struct Entry {
    zip_uint64_t index;
    std::string name;  // as it lands below the output folder
    zip_uint64_t size; // as the archive states it
    bool directory;
};

// The unpack stops at the first failure, with its reason.
struct Failure {
    std::string reason;
};

// zip_open hands back only a number and no archive to ask, so the text is built from a temporary
// zip_error_t. It is copied into the string before zip_error_fini releases it.
std::string ErrorText(int code) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return text;
}

bool IsSymlink(zip_t* archive, zip_uint64_t index) {
    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(archive, index, 0, &opsys, &attributes) != 0)
        return false;
    // For entries made on Unix the upper 16 bits hold the file mode: attributes 0xA1FF0000 shift
    // to 0xA1FF, octal 120777, which is a link.
    return opsys == ZIP_OPSYS_UNIX && S_ISLNK(attributes >> 16);
}

// The entries to unpack, once the archive as a whole has been judged safe.
std::vector<Entry> Entries(zip_t* archive, const ZipLimits& limits, const EntryRule& allowed) {
    std::vector<Entry> entries;
    std::uint64_t total = 0;
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const auto index = static_cast<zip_uint64_t>(i);
        zip_stat_t stat;
        // libzip marks in valid which fields it filled in. The name and the size are both needed
        // below, so an entry without either fails the archive.
        if (zip_stat_index(archive, index, 0, &stat) != 0 || !(stat.valid & ZIP_STAT_NAME) ||
            !(stat.valid & ZIP_STAT_SIZE))
            throw Failure{"entry " + std::to_string(i) + ": " + zip_strerror(archive)};
        const std::string listed = stat.name;
        // Matches the folder at any depth, and comes before the path checks, so a skipped entry
        // can't fail the archive.
        if (listed.empty() || listed.find(kMacResourceFolder) != std::string::npos)
            continue;
        const auto normal = NormalRelativePath(listed);
        if (!normal)
            throw Failure{"entry \"" + listed + "\" leaves the output folder"};
        // The normal form gets its "/" back for a folder, so the rule and the later steps see "a/"
        // for a folder and "a" for a file.
        const bool directory = listed.back() == '/' || listed.back() == '\\';
        const std::string name = directory ? *normal + "/" : *normal;
        if (allowed && !allowed(name))
            throw Failure{"entry \"" + listed + "\" is not the app's to write"};
        if (IsSymlink(archive, index))
            throw Failure{"entry \"" + listed + "\" is a symbolic link"};
        if (!directory) {
            // total never exceeds the limit, so the subtraction can't wrap, while adding a huge
            // stated size to total could. With a limit of 100 and 70 counted, a size of 30 passes
            // and 40 is refused.
            if (stat.size > limits.maxTotalSize - total)
                throw Failure{"the entries unpack to more than " + std::to_string(limits.maxTotalSize) + " bytes"};
            total += stat.size;
        }
        entries.push_back({index, name, stat.size, directory});
    }
    return entries;
}

// Throws unless writing this many more bytes keeps the margin free on the disk of folder.
void CheckFreeSpace(const fs::path& folder, std::uint64_t more, const ZipLimits& limits) {
    if (auto noRoom = NoRoom(FreeDiskSpace(folder.string()), more, limits.minFreeDisk))
        throw Failure{std::move(*noRoom)};
}

// Where the entry lands, after following any link already on disk; outside the root is refused.
fs::path Target(const fs::path& root, const Entry& entry) {
    std::error_code ec;
    // Resolves links in the part of the path that exists and keeps the rest as written. With root
    // /data/app and a link lib in it to /other, "lib/x" becomes /other/x, whose relative form
    // starts with ".." and is refused.
    const fs::path target = fs::weakly_canonical(root / entry.name, ec);
    if (ec)
        throw Failure{"entry \"" + entry.name + "\": " + ec.message()};
    const fs::path relative = target.lexically_relative(root);
    if (relative.empty() || *relative.begin() == "..")
        throw Failure{"entry \"" + entry.name + "\" lands outside the output folder"};
    return target;
}

void CreateFolders(const fs::path& folder) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec)
        throw Failure{"cannot create " + folder.string() + ": " + ec.message()};
}

void Copy(zip_file_t* in, std::FILE* out, const Entry& entry, const fs::path& target, const ZipLimits& limits,
          std::vector<char>& buffer) {
    zip_uint64_t written = 0, nextCheck = 0;
    for (;;) {
        if (written >= nextCheck) {
            // written never exceeds entry.size here, so the subtraction can't wrap. When reads
            // fill the buffer, a 600 KiB entry is checked at 0 and 256 KiB for 256 KiB more, and
            // at 512 KiB for the last 88.
            CheckFreeSpace(target.parent_path(), std::min(kFreeSpaceCheckEvery, entry.size - written), limits);
            nextCheck = written + kFreeSpaceCheckEvery;
        }
        const zip_int64_t n = zip_fread(in, buffer.data(), buffer.size());
        if (n < 0)
            throw Failure{"entry \"" + entry.name + "\": " + zip_file_strerror(in)};
        if (n == 0)
            return;
        written += static_cast<zip_uint64_t>(n);
        // Tested before the write, so no more than the stated size reaches the disk; the total
        // limit and the free space checks rely on that size.
        if (written > entry.size)
            throw Failure{"entry \"" + entry.name + "\" inflates beyond its stated " + std::to_string(entry.size) +
                          " bytes"};
        if (std::fwrite(buffer.data(), 1, static_cast<std::size_t>(n), out) != static_cast<std::size_t>(n))
            throw Failure{"cannot write " + target.string() + ": " + std::generic_category().message(errno)};
    }
}

// Writes the entry's file; a failure removes what was written of it.
void CopyEntry(zip_t* archive, const Entry& entry, const fs::path& target, const ZipLimits& limits,
               std::vector<char>& buffer) {
    std::unique_ptr<zip_file_t, EntryCloser> in(zip_fopen_index(archive, entry.index, 0));
    if (!in)
        throw Failure{"entry \"" + entry.name + "\": " + zip_strerror(archive)};
    engine::UniqueFile out(std::fopen(target.c_str(), "wb"));
    if (!out)
        throw Failure{"cannot create " + target.string() + ": " + std::generic_category().message(errno)};
    try {
        Copy(in.get(), out.get(), entry, target, limits, buffer);
        // Buffered bytes may reach the disk only at the close, so a full disk can first show here.
        if (!out.Close())
            throw Failure{"cannot write " + target.string() + ": " + std::generic_category().message(errno)};
    } catch (const Failure&) {
        // Closed before the removal. Opening with "wb" has already emptied any earlier file of
        // that name, so after a failure neither the old nor the new content is left.
        out.Reset();
        std::error_code ec;
        fs::remove(target, ec);
        throw;
    }
}

void Unpack(const std::string& localfile, const std::string& dataPath, const ZipLimits& limits,
            const EntryRule& allowed) {
    // Comes first because fs::canonical below needs a folder that exists.
    CreateFolders(dataPath);
    int code = 0;
    std::unique_ptr<zip_t, ArchiveCloser> archive(zip_open(localfile.c_str(), ZIP_RDONLY, &code));
    if (!archive)
        throw Failure{ErrorText(code)};
    const auto entries = Entries(archive.get(), limits, allowed);

    std::error_code ec;
    const fs::path root = fs::canonical(dataPath, ec);
    if (ec)
        throw Failure{"cannot open " + dataPath + ": " + ec.message()};
    std::uint64_t total = 0;
    // Can't overflow: Entries has already held the same sum to maxTotalSize.
    for (const auto& entry : entries)
        total += entry.directory ? 0 : entry.size;
    CheckFreeSpace(root, total, limits);
    std::vector<char> buffer(kCopyBuffer); // one for the whole archive
    for (const auto& entry : entries) {
        // Resolved just before each write, not for all entries up front, so it sees the folders
        // made for earlier entries.
        const fs::path target = Target(root, entry);
        if (entry.directory) {
            CreateFolders(target);
            continue;
        }
        CreateFolders(target.parent_path());
        CopyEntry(archive.get(), entry, target, limits, buffer);
    }
}

} // namespace

ZipLimits ZipLimits::Current() {
    const auto& limits = TransferLimits::Current();
    return {limits.maxUnpackedSize, limits.minFreeDisk};
}

bool UnpackZip(const std::string& localfile, const std::string& dataPath, const ZipLimits& limits,
               const EntryRule& allowed) {
    try {
        Unpack(localfile, dataPath, limits, allowed);
        return true;
    } catch (const Failure& failure) {
        // Failure doesn't derive from std::exception, so it needs its own handler.
        engine::Log::Error(std::string(kUnZipFailed) + localfile + ": " + failure.reason);
    } catch (const std::exception& e) {
        engine::Log::Error(std::string(kUnZipFailed) + localfile + ": " + e.what());
    }
    return false;
}

// The strings, limits and callbacks are taken by value because the coroutine goes on after its
// caller has moved on. The worker gets its own copies and a share of the job, so it can finish
// even if the routine is dropped, in which case finished isn't called.
engine::Routine UnpackZipOnWorker(std::string localfile, std::string dataPath, ZipLimits limits,
                                  std::function<void(bool)> finished, EntryRule allowed) {
    // Shared with the worker, which may outlive the routine.
    struct Job : engine::YieldInstruction {
        std::atomic<bool> unpacking{true};
        std::atomic<bool> ok{false};
        bool IsWaiting() override { return unpacking.load(); }
    };
    auto job = std::make_shared<Job>();
    OtherThread::RunAsync([job, localfile, dataPath, limits, allowed = std::move(allowed)] {
        bool ok = false;
        try {
            ok = UnpackZip(localfile, dataPath, limits, allowed);
            std::error_code ec;
            // A failed archive is deleted, so it can't be picked up again; after a success it
            // stays for the caller.
            if (!ok)
                fs::remove(localfile, ec);
        } catch (...) {
            // the flag below is cleared in every case, or the routine would wait for ever
        }
        // The result is stored before the flag is cleared: the routine reads ok as soon as it sees
        // unpacking false.
        job->ok = ok;
        job->unpacking = false;
    });
    co_await engine::EndOfFrame{};
    co_await *job;
    if (finished)
        finished(job->ok.load());
}

} // namespace resident
