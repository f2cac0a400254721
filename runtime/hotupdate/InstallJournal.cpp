#include "runtime/hotupdate/InstallJournal.h"

#include "engine/io/Files.h"
#include "runtime/hotupdate/Ownership.h"
#include "runtime/hotupdate/SafePath.h"
#include "runtime/platform/Util.h"

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <system_error>

namespace resident {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kJournalHeader = "resident install journal 1";

bool Fail(std::string* error, std::string reason) {
    if (error) *error = std::move(reason);
    return false;
}

// Flushes the file system holding folder, so that what was written before reaches the disk before what is
// written after (the staged files before the journal that names them, the renames before the version file).
void SyncFileSystem(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::syncfs(fd);
    ::close(fd);
}

// Why the file cannot be put at local without removing something that is there: "" when it can.
std::string Conflict(const Staging& staging, const std::string& local) {
    std::error_code ec;
    if (fs::is_directory(fs::symlink_status(local, ec))) return local + " is a folder on the device";
    const fs::path root(staging.dataDir);
    for (fs::path folder = fs::path(local).parent_path(); folder != root && folder.has_relative_path();
         folder = folder.parent_path()) {
        const auto status = fs::symlink_status(folder, ec);
        if (fs::exists(status) && !fs::is_directory(status))
            return folder.string() + " is a file on the device where a folder is needed";
    }
    return {};
}

std::string JournalText(const UpdatePlan& plan, const VersionFile& server) {
    std::string text(kJournalHeader);
    text += '\n';
    for (const auto index : plan.finished)
        text.append(server.files[index].Local()).append("\n");
    return text;
}

// The relative paths a journal names; nullopt when it is not one of ours or names an unsafe path.
std::optional<std::vector<std::string>> ReadJournal(const std::string& text) {
    std::istringstream in(text);
    std::string line;
    if (!std::getline(in, line) || line != kJournalHeader) return std::nullopt;
    std::vector<std::string> paths;
    while (std::getline(in, line)) {
        if (!IsSafeRelativePath(line)) return std::nullopt;
        paths.push_back(line);
    }
    return paths;
}

} // namespace

void InstallGate::Cancel() {
    cancelled_ = true;
    const std::lock_guard wait(committing_); // an install past its journal finishes first
}

bool InstallUpdate(const UpdatePlan& plan, const VersionFile& server, const Staging& staging, InstallGate& gate,
                   std::string* error) {
    // Nothing is put in place unless every staged copy is what the version file lists and can go in place.
    for (const auto index : plan.finished) {
        if (gate.Cancelled()) return Fail(error, "cancelled");
        const VersionFileEntry& file = server.files[index];
        const std::string staged = staging.File(file.Local());
        std::error_code ec;
        if (!fs::is_regular_file(staged, ec)) return Fail(error, "missing fetched file " + staged);
        if (const auto digest = Util::md5fileOrEmpty(staged); digest != file.digest) {
            fs::remove(staged, ec);
            return Fail(error, "digest of " + staged + " is " + digest + ", the version file lists " +
                                   std::string(file.digest));
        }
        if (auto conflict = Conflict(staging, staging.Local(file.Local())); !conflict.empty())
            return Fail(error, conflict);
    }
    const std::lock_guard commit(gate.committing_);
    if (gate.Cancelled()) return Fail(error, "cancelled");
    std::error_code ec;
    fs::create_directories(staging.Folder(), ec);
    SyncFileSystem(staging.Folder());
    std::string reason;
    if (!engine::WriteFileAtomic(staging.NewVersionFile(), server.Text(), &reason) ||
        !engine::WriteFileAtomic(staging.Journal(), JournalText(plan, server), &reason))
        return Fail(error, "cannot write the install journal: " + reason);
    return FinishInstall(staging, error);
}

bool FinishInstall(const Staging& staging, std::string* error) {
    std::string reason;
    const auto text = engine::ReadFile(staging.Journal(), &reason);
    std::error_code ec;
    if (!text) return !fs::exists(staging.Journal(), ec) || Fail(error, "cannot read the install journal: " + reason);
    const auto paths = ReadJournal(*text);
    if (!paths) {
        // Not a journal this runtime wrote: the next plan starts over from what is on disk.
        staging.Remove();
        return Fail(error, "damaged install journal " + staging.Journal());
    }
    for (const auto& path : *paths) {
        const std::string staged = staging.File(path), local = staging.Local(path);
        if (!fs::is_regular_file(staged, ec)) continue; // renamed before the process stopped, or listed twice
        fs::create_directories(fs::path(local).parent_path(), ec);
        fs::rename(staged, local, ec); // replaces the installed file in one step
        if (ec) return Fail(error, "cannot put " + staged + " in place: " + ec.message());
    }
    SyncFileSystem(staging.dataDir);
    if (fs::exists(staging.NewVersionFile(), ec)) {
        fs::rename(staging.NewVersionFile(), staging.InstalledFile(), ec);
        if (ec) return Fail(error, "cannot write " + staging.InstalledFile() + ": " + ec.message());
        SyncFileSystem(staging.dataDir);
    }
    fs::remove(staging.Journal(), ec);
    staging.Remove();
    return true;
}

std::vector<std::string> AppsWithJournal(const std::string& dataDir) {
    std::vector<std::string> apps;
    std::error_code ec;
    for (const auto& item : fs::directory_iterator(dataDir + "/" + std::string(kStagingFolder), ec)) {
        const std::string app = item.path().filename().string();
        if (IsSafeAppName(app) && fs::exists(Staging{dataDir, app}.Journal(), ec)) apps.push_back(app);
    }
    return apps;
}

} // namespace resident
