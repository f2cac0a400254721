#include "runtime/hotupdate/InstallJournal.h"

#include "engine/core/Log.h"
#include "engine/io/Files.h"
#include "runtime/config/ModuleFiles.h"
#include "runtime/hotupdate/HotUpdateAndDownload.h"
#include "runtime/hotupdate/InParallel.h"
#include "runtime/hotupdate/NoFollow.h"
#include "runtime/hotupdate/Ownership.h"
#include "runtime/hotupdate/SafePath.h"
#include "runtime/platform/Util.h"

#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <sys/stat.h>
#include <system_error>
#include <unordered_set>
#include <vector>

namespace resident {
namespace {

namespace fs = std::filesystem;

// A journal names each rename, whether it replaces an installed file (kept, to go back to) or adds one, the
// same for the version file, and then holds the new version file itself: one file, one flush. Version 1
// listed the paths only, the version file waiting beside it; it is still replayed, each path as one that
// replaces an installed file.
constexpr std::string_view kJournalHeader1 = "resident install journal 1";
constexpr std::string_view kJournalHeader = "resident install journal 2";
constexpr std::string_view kVersionLine = "version ";
constexpr char kReplaces = '=', kAdds = '+';

bool Fail(std::string* error, std::string reason) {
    if (error)
        *error = std::move(reason);
    return false;
}

bool Exists(const std::string& path) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(path, ec));
}

bool IsFolder(const std::string& path) {
    std::error_code ec;
    return fs::is_directory(fs::symlink_status(path, ec));
}

// Where LinkKeptCopies links the installed file at path.
std::string KeptLink(const Staging& staging, std::string_view path) {
    return staging.KeptLinks() + "/" + std::string(path);
}

// Whether something is at link that is not the installed file at local: a link made while fetching whose
// file something has replaced since.
bool StaleLink(const std::string& link, const std::string& local) {
    struct stat linked = {};
    struct stat installed = {};
    if (::lstat(link.c_str(), &linked) != 0)
        return false;
    return ::lstat(local.c_str(), &installed) != 0 || !S_ISREG(linked.st_mode) || linked.st_dev != installed.st_dev ||
           linked.st_ino != installed.st_ino;
}

// What an install does: each path, and whether an installed file was there to keep; the same for the
// version file.
struct JournalEntry {
    std::string path;
    bool replaces = true;
};
struct Journal {
    bool versionReplaces = true;
    std::vector<JournalEntry> entries;
    std::optional<std::string> version; // the new version file; nullopt once a version 1 journal renamed it
};

// Why the file cannot be put at local, which is as status says, without removing something that is there: ""
// when it can. Folders in checked were found sound for an earlier file, and so were the folders above them.
std::string Conflict(const std::string& local, const fs::file_status& status, std::set<std::string>& checked,
                     InsideFolders& folders) {
    if (fs::is_directory(status))
        return local + " is a folder on the device";
    std::error_code ec;
    const fs::path root(folders.root());
    for (fs::path folder = fs::path(local).parent_path(); folder != root && folder.has_relative_path();
         folder = folder.parent_path()) {
        if (!checked.insert(folder.string()).second)
            break;
        const auto above = fs::symlink_status(folder, ec);
        if (fs::exists(above) && !fs::is_directory(above))
            return folder.string() + " is a file on the device where a folder is needed";
    }
    if (std::string link; !folders.NoLinkOnTheWay(local, &link))
        return link;
    return {};
}

// installed[i]: whether a file is installed at the path of the plan's i-th finished file.
std::string JournalText(const UpdatePlan& plan, const VersionFile& server, const Staging& staging,
                        const std::vector<char>& installed) {
    const auto mark = [](bool replaces) { return replaces ? kReplaces : kAdds; };
    std::string text(kJournalHeader);
    text.append("\n").append(kVersionLine) += mark(Exists(staging.InstalledFile()));
    text += '\n';
    for (std::size_t i = 0; i < plan.finished.size(); ++i)
        (text += mark(installed[i])).append(" ").append(server.files[plan.finished[i]].Local()).append("\n");
    text += '\n'; // no step is empty: the version file follows
    return text + server.Text();
}

// The journal's steps; nullopt when it is not one of ours, is cut off before its version file or names a
// path the app may not write.
std::optional<Journal> ReadJournal(std::string_view text, std::string_view app) {
    const auto next = [&text]() -> std::optional<std::string_view> {
        if (text.empty())
            return std::nullopt;
        const auto end = text.find('\n');
        const auto line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        return line;
    };
    const auto header = next();
    if (!header || (*header != kJournalHeader && *header != kJournalHeader1))
        return std::nullopt;
    const bool marked = *header == kJournalHeader;
    Journal journal;
    if (marked) {
        const auto line = next();
        if (!line || line->size() != kVersionLine.size() + 1 || !line->starts_with(kVersionLine))
            return std::nullopt;
        journal.versionReplaces = line->back() == kReplaces;
    }
    while (const auto line = next()) {
        JournalEntry entry{std::string(*line), true};
        if (marked) {
            if (line->empty()) {
                journal.version = std::string(text);
                return journal;
            }
            if (line->size() < 3 || ((*line)[0] != kReplaces && (*line)[0] != kAdds) || (*line)[1] != ' ')
                return std::nullopt;
            entry = {std::string(line->substr(2)), (*line)[0] == kReplaces};
        }
        if (!IsSafeRelativePath(entry.path) || entry.path.ends_with('/') || !AppOwnsPath(app, entry.path))
            return std::nullopt;
        journal.entries.push_back(std::move(entry));
    }
    if (marked)
        return std::nullopt; // cut off before its version file
    return journal;
}

std::optional<Journal> ReadJournalFile(const std::string& file, std::string_view app) {
    const auto text = engine::ReadFile(file);
    return text ? ReadJournal(*text, app) : std::nullopt;
}

// "" when every file of the journal, staged or already in place, has the digest the new version file lists.
std::string Damaged(const Staging& staging, const Journal& journal) {
    std::optional<VersionFile> listed;
    if (journal.version && !(listed = ParseVersionFile(*journal.version)))
        return "the new version file of " + staging.Journal() + " is damaged";
    std::map<std::string_view, std::string_view> digests;
    if (listed)
        for (const auto& entry : listed->files)
            digests[entry.Local()] = entry.digest;
    for (const auto& entry : journal.entries) {
        const std::string staged = staging.File(entry.path);
        const bool stagedLeft = Exists(staged);
        if (!listed) {
            if (stagedLeft)
                return "the staged version file " + staging.NewVersionFile() + " is missing";
            continue; // an earlier runtime's journal whose renames were all done before the kill
        }
        const auto digest = digests.find(entry.path);
        const std::string file = stagedLeft ? staged : staging.Local(entry.path);
        const std::string taken = Util::md5fileOrEmpty(file);
        if (digest == digests.end() || taken != digest->second)
            return "the staged copy " + file + " has digest \"" + taken + "\", the version file lists \"" +
                   std::string(digest == digests.end() ? std::string_view() : digest->second) + "\"";
    }
    return {};
}

// Puts back what the install moved, newest first: the kept copies over the new files, the added files
// removed. "" when all went back.
std::string Undo(const Staging& staging, const Journal& journal) {
    const PreviousVersion previous{staging.dataDir, staging.app};
    const fs::path root(staging.dataDir);
    std::string failure;
    const auto note = [&failure](bool ok, const std::string& reason) {
        if (!ok && failure.empty())
            failure = reason;
    };
    for (auto entry = journal.entries.rbegin(); entry != journal.entries.rend(); ++entry) {
        const std::string local = staging.Local(entry->path), kept = previous.File(entry->path);
        std::string reason;
        if (Exists(kept))
            note(CreateFoldersInside(root, fs::path(local).parent_path(), &reason) &&
                     RenameInside(root, kept, local, &reason),
                 reason);
        else if (!Exists(staging.File(entry->path)) && Exists(local))
            note(RemoveInside(root, local, &reason), reason); // the new file, with nothing kept before it
    }
    std::string reason;
    if (Exists(previous.VersionFile()))
        note(RenameInside(root, previous.VersionFile(), staging.InstalledFile(), &reason), reason);
    else if (!journal.versionReplaces)
        note(RemoveInside(root, staging.InstalledFile(), &reason), reason); // there was none before
    return failure;
}

// Moves the installed file at local to the kept folder. When a copy is kept there already (linked while
// fetching), the name at local goes: the staged file is then renamed to a free name, which spares a flush of
// its bytes that ext4 makes before a rename over a file.
bool Keep(InsideFolders& folders, const std::string& local, const std::string& kept, std::string* error) {
    if (Exists(kept))
        return folders.Remove(local, error); // nothing there is fine
    if (!Exists(local))
        return true;
    return folders.CreateFolders(fs::path(kept).parent_path(), error) && folders.Rename(local, kept, error);
}

// Whether no path is named twice: then each file's steps are its own, and the files can go in place in any
// order, several at a time.
bool EachPathOnce(const Journal& journal) {
    std::unordered_set<std::string_view> paths;
    for (const auto& entry : journal.entries)
        if (!paths.insert(entry.path).second)
            return false;
    return true;
}

// Why the plan's staged files cannot be put in place: "" when each is there with its listed digest and meets no
// conflict on the device. A staged copy with another digest is deleted. The files are checked several at a
// time; of the failures met, the one of the earliest file is told. installed[i] tells whether something is
// at the path of the i-th file.
std::string CheckStaged(const UpdatePlan& plan, const VersionFile& server, const Staging& staging,
                        const InstallGate& gate, std::vector<char>& installed) {
    installed.assign(plan.finished.size(), 0);
    struct Checker {
        std::set<std::string> folders; // found to be folders where a file needs them
        InsideFolders inside;
    };
    std::mutex failing;
    std::atomic<std::size_t> first = plan.finished.size();
    std::string failure;
    const auto check = [&](Checker& checker, std::size_t i) -> std::string {
        if (gate.Cancelled())
            return "cancelled";
        const std::uint32_t index = plan.finished[i];
        const VersionFileEntry& file = server.files[index];
        const std::string staged = staging.File(file.Local());
        std::error_code ec;
        if (!fs::is_regular_file(fs::symlink_status(staged, ec)))
            return "missing fetched file " + staged;
        const auto taken = plan.stagedDigests.find(index);
        if (const auto digest = taken != plan.stagedDigests.end() ? taken->second : Util::md5fileOrEmpty(staged);
            digest != file.digest) {
            RemoveInside(staging.dataDir, staged, nullptr);
            return "digest of " + staged + " is " + digest + ", the version file lists " + std::string(file.digest);
        }
        const std::string local = staging.Local(file.Local());
        const auto status = fs::symlink_status(local, ec);
        installed[i] = fs::exists(status);
        if (auto conflict = Conflict(local, status, checker.folders, checker.inside); !conflict.empty())
            return conflict;
        if (const std::string link = KeptLink(staging, file.Local()); StaleLink(link, local))
            RemoveInside(staging.dataDir, link, nullptr); // the file is kept by a rename then
        return {};
    };
    const auto makeChecker = [&staging] { return Checker{{}, InsideFolders(staging.dataDir)}; }; // one per thread
    InParallel(plan.finished.size(), makeChecker, [&](Checker& checker, std::size_t i) {
        if (i > first)
            return; // a failure of an earlier file is told
        if (std::string why = check(checker, i); !why.empty()) {
            const std::lock_guard lock(failing);
            if (i < first) {
                first = i;
                failure = std::move(why);
            }
        }
    });
    return failure;
}

// The journal's renames: each installed file it replaces kept, then the staged file renamed into its place; a
// file put in place before a kill is passed over. "" when all are done, else the first failure met.
std::string PutInPlace(const Staging& staging, const Journal& journal) {
    const PreviousVersion previous{staging.dataDir, staging.app};
    std::mutex failing;
    std::string failure;
    std::atomic<bool> failed{false};
    const auto put = [&](InsideFolders& folders, std::size_t i) {
        const JournalEntry& entry = journal.entries[i];
        const std::string staged = staging.File(entry.path), local = staging.Local(entry.path);
        if (failed || !Exists(staged))
            return; // renamed before the process stopped, or listed twice
        std::string reason;
        if ((entry.replaces && !Keep(folders, local, previous.File(entry.path), &reason)) ||
            !folders.CreateFolders(fs::path(local).parent_path(), &reason) || !folders.Rename(staged, local, &reason)) {
            const std::lock_guard lock(failing);
            if (!failed.exchange(true))
                failure = "cannot put " + staged + " in place: " + reason;
        }
    };
    const auto folders = [&staging] { return InsideFolders(staging.dataDir); }; // one per thread
    if (EachPathOnce(journal)) {
        InParallel(journal.entries.size(), folders, put);
    } else {
        auto one = folders();
        for (std::size_t i = 0; i < journal.entries.size(); ++i)
            put(one, i);
    }
    return failure;
}

// The renames the journal names, from where a kill stopped them; the staged files' digests are checked
// first unless the caller has just checked them. On a damaged file or a failed rename the install is undone.
bool Replay(const Staging& staging, const Journal& journal, bool verify, std::string* error) {
    const PreviousVersion previous{staging.dataDir, staging.app};
    const fs::path root(staging.dataDir);
    const auto undo = [&](std::string reason) {
        const std::string undone = Undo(staging, journal);
        RemoveInside(root, staging.Journal(), nullptr);
        staging.Remove();
        if (undone.empty()) {
            previous.Drop();
            return Fail(error, reason + "; the install is undone: " + staging.app + " stays on its earlier version");
        }
        return Fail(error, reason + "; undoing the install failed too: " + undone);
    };
    if (verify)
        if (auto damaged = Damaged(staging, journal); !damaged.empty())
            return undo(damaged);
    std::string reason;
    // The module release floor that goes with the kept version; its bytes are flushed for the same reason as
    // the journal's (InstallUpdate).
    if (staging.app == HotUpdateAndDownload::MAINAPP && !Exists(previous.Release()))
        if (const auto release = engine::ReadFile(staging.Local(ModuleFiles::kReleaseFile)))
            if (!WriteInside(root, previous.Release(), *release, &reason, engine::Flush::ContentOnly))
                return undo(reason);
    InsideFolders folders(root); // each folder on the way checked for links once
    // The copies linked while fetching become the kept files in one rename; when that is done already, or
    // cannot be, each file is kept by its own.
    if (IsFolder(staging.KeptLinks()) && !Exists(previous.Files()) && folders.CreateFolders(previous.Folder(), nullptr))
        folders.Rename(staging.KeptLinks(), previous.Files(), nullptr);
    if (const std::string failure = PutInPlace(staging, journal); !failure.empty())
        return undo(failure);
    // The old version file is kept by a rename, so the new one is written under a name no file holds: its
    // bytes are flushed before its rename, or a power loss could leave it empty once the journal is gone.
    if (journal.version &&
        ((journal.versionReplaces && !Keep(folders, staging.InstalledFile(), previous.VersionFile(), &reason)) ||
         !WriteInside(root, staging.InstalledFile(), *journal.version, &reason, engine::Flush::ContentOnly)))
        return undo("cannot write " + staging.InstalledFile() + ": " + reason);
    // The journal becomes the kept folder's description, what to put back, in one rename: until then the
    // kept files belong to an install under way.
    if (!CreateFoldersInside(root, previous.Folder(), &reason) ||
        !RenameInside(root, staging.Journal(), previous.Journal(), &reason))
        return undo(reason);
    staging.Remove();
    return true;
}

bool Finish(const Staging& staging, bool verify, std::string* error) {
    std::error_code ec;
    const auto status = fs::symlink_status(staging.Journal(), ec);
    if (!fs::exists(status))
        return true;
    std::string reason;
    const auto text = fs::is_regular_file(status) ? engine::ReadFile(staging.Journal(), &reason) : std::nullopt;
    auto journal = text ? ReadJournal(*text, staging.app) : std::nullopt;
    if (!journal) {
        // Not a journal this runtime wrote: nothing of it is done, and the next plan starts over from what is
        // on disk.
        staging.Remove();
        return Fail(error, "unusable install journal " + staging.Journal() + (reason.empty() ? "" : ": " + reason) +
                               ": removed");
    }
    if (!journal->version) // an earlier runtime's journal: the version file waits beside it, until renamed
        journal->version = engine::ReadFile(staging.NewVersionFile());
    return Replay(staging, *journal, verify, error);
}

} // namespace

bool InstallUpdate(const UpdatePlan& plan, const VersionFile& server, const Staging& staging, InstallGate& gate,
                   std::string* error, const std::function<bool(std::string*)>& verify) {
    // Nothing is put in place unless every staged copy is what the version file lists and can go in place.
    std::vector<char> installed;
    if (std::string failure = CheckStaged(plan, server, staging, gate, installed); !failure.empty())
        return Fail(error, std::move(failure));
    if (verify && !verify(error))
        return false;
    const auto commit = gate.Enter(); // a cancel from now on waits for the install to finish
    if (!commit)
        return Fail(error, "cancelled");
    // The staged files are not flushed first: flushing the whole file system costs as much as the install
    // on a busy device, and after a power loss a file that came back short fails its digest at the replay,
    // which undoes the install; the next check fetches it again. The journal's bytes are flushed, its
    // directory entry is not: a file system that journals its metadata in order (ext4, XFS) cannot keep a
    // later rename without it.
    const fs::path root(staging.dataDir);
    std::string reason;
    // One version kept per app: the one this install replaces.
    if (!RemoveInside(root, PreviousVersion{staging.dataDir, staging.app}.Folder(), &reason) ||
        !WriteInside(root, staging.Journal(), JournalText(plan, server, staging, installed), &reason,
                     engine::Flush::ContentOnly))
        return Fail(error, "cannot write the install journal: " + reason);
    return Finish(staging, false, error);
}

void LinkKeptCopies(const UpdatePlan& plan, const VersionFile& server, const Staging& staging,
                    const std::atomic<bool>& stop) {
    const fs::path root(staging.dataDir);
    // Links of an earlier attempt may name files replaced since.
    if (!RemoveInside(root, staging.KeptLinks(), nullptr))
        return;
    InsideFolders folders(root);
    for (const auto index : plan.finished) {
        if (stop)
            return;
        const std::string_view path = server.files[index].Local();
        const std::string local = staging.Local(path), link = KeptLink(staging, path);
        std::error_code ec;
        if (!fs::is_regular_file(fs::symlink_status(local, ec)))
            continue; // a file the update adds
        if (!folders.NoLinkOnTheWay(local, nullptr) || !folders.CreateFolders(fs::path(link).parent_path(), nullptr))
            return;
        fs::create_hard_link(local, link, ec);
        if (ec)
            return; // no hard links here: the install keeps the files by renames
    }
}

bool FinishInstall(const Staging& staging, std::string* error) {
    return Finish(staging, true, error);
}

void HealStaging(const std::string& dataDir) {
    std::error_code ec;
    const auto unusable = [&](const fs::path& path, const char* why) {
        engine::Log::Warning("HotUpdateAndDownload>>> " + path.string() + " " + why + ": removed");
        if (std::string error; !RemoveInside(dataDir, path, &error))
            engine::Log::Error(std::string("HotUpdateAndDownload>>> ") + error);
    };
    const auto isFolder = [&](const fs::path& path) { return fs::is_directory(fs::symlink_status(path, ec)); };
    const auto isFileOrNothing = [&](const fs::path& path) {
        const auto status = fs::symlink_status(path, ec);
        return !fs::exists(status) || fs::is_regular_file(status);
    };
    for (const auto folder : {kStagingFolder, kPreviousFolder}) {
        const fs::path top = fs::path(dataDir) / folder;
        if (!fs::exists(fs::symlink_status(top, ec)))
            continue;
        if (!isFolder(top)) {
            unusable(top, "is not a folder");
            continue;
        }
        for (const auto& item : fs::directory_iterator(top, ec)) {
            const fs::path path = item.path();
            if (!IsSafeAppName(path.filename().string()) || !isFolder(path))
                unusable(path, "is not an app's folder");
            else if (fs::exists(fs::symlink_status(path / "files", ec)) && !isFolder(path / "files"))
                unusable(path, "holds no usable files folder");
            else if (!isFileOrNothing(path / "journal") || !isFileOrNothing(path / "version"))
                unusable(path, "holds no usable journal or version file");
        }
    }
}

std::vector<std::string> AppsWithJournal(const std::string& dataDir) {
    std::vector<std::string> apps;
    std::error_code ec;
    const fs::path folder = dataDir + "/" + std::string(kStagingFolder);
    if (!fs::is_directory(fs::symlink_status(folder, ec)))
        return apps;
    for (const auto& item : fs::directory_iterator(folder, ec)) {
        const std::string app = item.path().filename().string();
        if (IsSafeAppName(app) && Exists(Staging{dataDir, app}.Journal()))
            apps.push_back(app);
    }
    return apps;
}

std::string PreviousVersion::Folder() const {
    return dataDir + "/" + std::string(kPreviousFolder) + "/" + app;
}
std::string PreviousVersion::Files() const {
    return Folder() + "/files";
}
std::string PreviousVersion::File(std::string_view path) const {
    return Files() + "/" + std::string(path);
}
std::string PreviousVersion::VersionFile() const {
    return Folder() + "/version";
}
std::string PreviousVersion::Journal() const {
    return Folder() + "/journal";
}
std::string PreviousVersion::Release() const {
    return Folder() + "/release";
}

bool PreviousVersion::Kept() const {
    return engine::IsFile(Journal()) && !Exists(Staging{dataDir, app}.Journal());
}

void PreviousVersion::Drop() const {
    RemoveInside(dataDir, Folder(), nullptr);
    std::error_code ec;
    fs::remove(fs::path(Folder()).parent_path(), ec); // only when empty
}

bool RestorePrevious(const PreviousVersion& previous, std::string* error) {
    const auto journal = ReadJournalFile(previous.Journal(), previous.app);
    if (!journal)
        return Fail(error, "no earlier version of " + previous.app + " is kept");
    const Staging staging{previous.dataDir, previous.app};
    const fs::path root(previous.dataDir);
    std::string reason;
    for (const auto& entry : journal->entries) {
        const std::string local = staging.Local(entry.path), kept = previous.File(entry.path);
        if (Exists(kept)) {
            if (!CreateFoldersInside(root, fs::path(local).parent_path(), &reason) ||
                !RenameInside(root, kept, local, &reason))
                return Fail(error, reason);
        } else if (!entry.replaces && !RemoveInside(root, local, &reason)) {
            return Fail(error, reason);
        }
    }
    if (Exists(previous.VersionFile())) {
        if (!RenameInside(root, previous.VersionFile(), staging.InstalledFile(), &reason))
            return Fail(error, reason);
    } else if (!journal->versionReplaces && !RemoveInside(root, staging.InstalledFile(), &reason)) {
        return Fail(error, reason);
    }
    if (previous.app == HotUpdateAndDownload::MAINAPP) {
        const std::string floor = staging.Local(ModuleFiles::kReleaseFile);
        const auto release = engine::ReadFile(previous.Release());
        if (release ? !WriteInside(root, floor, *release, &reason) : !RemoveInside(root, floor, &reason))
            return Fail(error, reason);
    }
    previous.Drop();
    return true;
}

} // namespace resident
