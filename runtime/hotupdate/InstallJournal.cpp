#include "runtime/hotupdate/InstallJournal.h"

#include "engine/io/Files.h"
#include "runtime/hotupdate/Ownership.h"
#include "runtime/hotupdate/SafePath.h"
#include "runtime/platform/Util.h"

#include <filesystem>
#include <optional>
#include <set>
#include <system_error>

namespace resident {
namespace {

namespace fs = std::filesystem;

// Journals of this runtime carry the new version file after the renames (one file, one flush); those of
// earlier runtimes name the renames only, the version file waiting beside them.
constexpr std::string_view kJournalHeader = "resident install journal 2";
constexpr std::string_view kSeparateVersionJournalHeader = "resident install journal 1";

bool Fail(std::string* error, std::string reason) {
    if (error)
        *error = std::move(reason);
    return false;
}

// Why the file cannot be put at local without removing something that is there: "" when it can. Folders
// in checked were found sound for an earlier file, and so were the folders above them.
std::string Conflict(const Staging& staging, const std::string& local, std::set<std::string>& checked) {
    std::error_code ec;
    if (fs::is_directory(fs::symlink_status(local, ec)))
        return local + " is a folder on the device";
    const fs::path root(staging.dataDir);
    for (fs::path folder = fs::path(local).parent_path(); folder != root && folder.has_relative_path();
         folder = folder.parent_path()) {
        if (!checked.insert(folder.string()).second)
            break;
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
    text += '\n'; // no path is empty: the version file follows
    return text + server.Text();
}

struct Journal {
    std::vector<std::string> paths;     // relative to P, in the order they are put in place
    std::optional<std::string> version; // the new version file; nullopt when it waits beside the journal
};

// What a journal says; nullopt when it is not one of ours or names an unsafe path.
std::optional<Journal> ReadJournal(std::string_view text) {
    const auto next = [&text]() -> std::optional<std::string_view> {
        if (text.empty())
            return std::nullopt;
        const auto end = text.find('\n');
        const auto line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        return line;
    };
    const auto header = next();
    if (!header || (*header != kJournalHeader && *header != kSeparateVersionJournalHeader))
        return std::nullopt;
    const bool carriesVersion = *header == kJournalHeader;
    Journal journal;
    while (const auto line = next()) {
        if (carriesVersion && line->empty()) {
            journal.version = std::string(text);
            return journal;
        }
        if (!IsSafeRelativePath(*line))
            return std::nullopt;
        journal.paths.emplace_back(*line);
    }
    if (carriesVersion)
        return std::nullopt; // cut off before its version file
    return journal;
}

} // namespace

void InstallGate::Cancel() {
    cancelled_ = true;
    const std::lock_guard wait(committing_); // an install past its journal finishes first
}

bool InstallUpdate(const UpdatePlan& plan, const VersionFile& server, const Staging& staging, InstallGate& gate,
                   std::string* error, const std::function<bool(std::string*)>& verify) {
    // Nothing is put in place unless every staged copy is what the version file lists and can go in place.
    std::set<std::string> checkedFolders;
    for (const auto index : plan.finished) {
        if (gate.Cancelled())
            return Fail(error, "cancelled");
        const VersionFileEntry& file = server.files[index];
        const std::string staged = staging.File(file.Local());
        std::error_code ec;
        if (!fs::is_regular_file(staged, ec))
            return Fail(error, "missing fetched file " + staged);
        const auto taken = plan.stagedDigests.find(index);
        if (const auto digest = taken != plan.stagedDigests.end() ? taken->second : Util::md5fileOrEmpty(staged);
            digest != file.digest) {
            fs::remove(staged, ec);
            return Fail(error, "digest of " + staged + " is " + digest + ", the version file lists " +
                                   std::string(file.digest));
        }
        if (auto conflict = Conflict(staging, staging.Local(file.Local()), checkedFolders); !conflict.empty())
            return Fail(error, conflict);
    }
    if (verify && !verify(error))
        return false;
    const std::lock_guard commit(gate.committing_);
    if (gate.Cancelled())
        return Fail(error, "cancelled");
    // The staged files are not flushed first: flushing the whole file system costs as much as the install
    // on a busy device, and after a power loss a file that came back short fails its digest at the next
    // check and is fetched again. The journal's bytes are flushed, its directory entry is not: a file system
    // that journals its metadata in order (ext4, XFS) cannot keep a later rename without it.
    std::error_code ec;
    fs::create_directories(staging.Folder(), ec);
    std::string reason;
    if (!engine::WriteFileAtomic(staging.Journal(), JournalText(plan, server), &reason, engine::Flush::ContentOnly))
        return Fail(error, "cannot write the install journal: " + reason);
    return FinishInstall(staging, error);
}

bool FinishInstall(const Staging& staging, std::string* error) {
    std::string reason;
    const auto text = engine::ReadFile(staging.Journal(), &reason);
    std::error_code ec;
    if (!text)
        return !fs::exists(staging.Journal(), ec) || Fail(error, "cannot read the install journal: " + reason);
    const auto journal = ReadJournal(*text);
    if (!journal) {
        // Not a journal this runtime wrote: the next plan starts over from what is on disk.
        staging.Remove();
        return Fail(error, "damaged install journal " + staging.Journal());
    }
    std::set<std::string> madeFolders;
    for (const auto& path : journal->paths) {
        const std::string staged = staging.File(path), local = staging.Local(path);
        if (const auto folder = fs::path(local).parent_path(); madeFolders.insert(folder.string()).second)
            fs::create_directories(folder, ec);
        fs::rename(staged, local, ec); // replaces the installed file in one step
        if (ec && fs::is_regular_file(staged))
            return Fail(error, "cannot put " + staged + " in place: " + ec.message());
        // otherwise renamed before the process stopped, or listed twice
    }
    if (journal->version) {
        // Renamed over the installed list, whose bytes ext4 then commits before the name; the journal stays
        // until this is done.
        if (!engine::WriteFileAtomic(staging.InstalledFile(), *journal->version, &reason, engine::Flush::Unflushed))
            return Fail(error, "cannot write " + staging.InstalledFile() + ": " + reason);
    } else if (fs::exists(staging.NewVersionFile(), ec)) {
        fs::rename(staging.NewVersionFile(), staging.InstalledFile(), ec);
        if (ec)
            return Fail(error, "cannot write " + staging.InstalledFile() + ": " + ec.message());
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
        if (IsSafeAppName(app) && fs::exists(Staging{dataDir, app}.Journal(), ec))
            apps.push_back(app);
    }
    return apps;
}

} // namespace resident
