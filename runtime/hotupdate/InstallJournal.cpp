#include "runtime/hotupdate/InstallJournal.h"

#include "engine/core/Log.h"
#include "engine/io/Files.h"
#include "runtime/hotupdate/HotUpdateAndDownload.h"
#include "runtime/hotupdate/NoFollow.h"
#include "runtime/hotupdate/Ownership.h"
#include "runtime/hotupdate/SafePath.h"
#include "runtime/config/ModuleFiles.h"
#include "runtime/platform/Util.h"

#include <filesystem>
#include <map>
#include <sstream>
#include <system_error>

namespace resident {
namespace {

namespace fs = std::filesystem;

// Version 1 listed the paths only; it is still replayed, each path as one that replaces an installed file.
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

// What an install does: each path, and whether an installed file was there to keep; the same for the
// version file.
struct JournalEntry {
    std::string path;
    bool replaces = true;
};
struct Journal {
    bool versionReplaces = true;
    std::vector<JournalEntry> entries;
};

// Why the file cannot be put at local without removing something that is there: "" when it can.
std::string Conflict(const Staging& staging, const std::string& local) {
    std::error_code ec;
    if (fs::is_directory(fs::symlink_status(local, ec)))
        return local + " is a folder on the device";
    const fs::path root(staging.dataDir);
    for (fs::path folder = fs::path(local).parent_path(); folder != root && folder.has_relative_path();
         folder = folder.parent_path()) {
        const auto status = fs::symlink_status(folder, ec);
        if (fs::exists(status) && !fs::is_directory(status))
            return folder.string() + " is a file on the device where a folder is needed";
    }
    if (std::string link; !NoLinkOnTheWay(staging.dataDir, local, &link))
        return link;
    return {};
}

std::string JournalText(const UpdatePlan& plan, const VersionFile& server, const Staging& staging) {
    const auto mark = [](bool replaces) { return replaces ? kReplaces : kAdds; };
    std::string text(kJournalHeader);
    text.append("\n").append(kVersionLine) += mark(Exists(staging.InstalledFile()));
    text += '\n';
    for (const auto index : plan.finished) {
        const std::string path(server.files[index].Local());
        (text += mark(Exists(staging.Local(path)))).append(" ").append(path).append("\n");
    }
    return text;
}

// The journal's steps; nullopt when it is not one of ours or names a path the app may not write.
std::optional<Journal> ReadJournal(const std::string& text, std::string_view app) {
    std::istringstream in(text);
    std::string line;
    if (!std::getline(in, line) || (line != kJournalHeader && line != kJournalHeader1))
        return std::nullopt;
    const bool marked = line == kJournalHeader;
    Journal journal;
    if (marked) {
        if (!std::getline(in, line) || line.size() != kVersionLine.size() + 1 || !line.starts_with(kVersionLine))
            return std::nullopt;
        journal.versionReplaces = line.back() == kReplaces;
    }
    while (std::getline(in, line)) {
        JournalEntry entry{line, true};
        if (marked) {
            if (line.size() < 3 || (line[0] != kReplaces && line[0] != kAdds) || line[1] != ' ')
                return std::nullopt;
            entry = {line.substr(2), line[0] == kReplaces};
        }
        if (!IsSafeRelativePath(entry.path) || entry.path.ends_with('/') || !AppOwnsPath(app, entry.path))
            return std::nullopt;
        journal.entries.push_back(std::move(entry));
    }
    return journal;
}

std::optional<Journal> ReadJournalFile(const std::string& file, std::string_view app) {
    const auto text = engine::ReadFile(file);
    return text ? ReadJournal(*text, app) : std::nullopt;
}

// The digests the new version file lists, by path; nullopt when it is missing or not a version file.
std::optional<std::map<std::string, std::string>> NewDigests(const Staging& staging) {
    auto text = engine::ReadFile(staging.NewVersionFile());
    if (!text)
        return std::nullopt;
    auto file = ParseVersionFile(std::move(*text));
    if (!file)
        return std::nullopt;
    std::map<std::string, std::string> digests;
    for (const auto& entry : file->files)
        digests[std::string(entry.Local())] = std::string(entry.digest);
    return digests;
}

// "" when every file of the journal, staged or already in place, has the digest the new version file lists.
std::string Damaged(const Staging& staging, const Journal& journal) {
    const bool versionLeft = Exists(staging.NewVersionFile());
    const auto digests = NewDigests(staging);
    if (versionLeft && !digests)
        return "the staged version file " + staging.NewVersionFile() + " is damaged";
    for (const auto& entry : journal.entries) {
        const std::string staged = staging.File(entry.path);
        const bool stagedLeft = Exists(staged);
        if (!digests) {
            if (stagedLeft)
                return "the staged version file " + staging.NewVersionFile() + " is missing";
            continue; // every rename was done before the kill
        }
        const auto listed = digests->find(entry.path);
        const std::string file = stagedLeft ? staged : staging.Local(entry.path);
        const std::string digest = Util::md5fileOrEmpty(file);
        if (listed == digests->end() || digest != listed->second)
            return "the staged copy " + file + " has digest \"" + digest + "\", the version file lists \"" +
                   (listed == digests->end() ? std::string() : listed->second) + "\"";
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
    else if (!journal.versionReplaces && !Exists(staging.NewVersionFile()))
        note(RemoveInside(root, staging.InstalledFile(), &reason), reason);
    return failure;
}

// Moves the installed file at local to the kept folder, when there is one and nothing is kept for it yet.
bool Keep(const fs::path& root, const std::string& local, const std::string& kept, std::string* error) {
    if (!Exists(local) || Exists(kept))
        return true;
    return CreateFoldersInside(root, fs::path(kept).parent_path(), error) && RenameInside(root, local, kept, error);
}

// The renames the journal names, from where a kill stopped them; the staged files' digests are checked
// first unless the caller has just checked them. On a damaged file or a failed rename the install is undone.
bool Replay(const Staging& staging, const Journal& journal, const std::string& journalText, bool verify,
            std::string* error) {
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
    // The kept folder describes itself: what to put back, and the module release floor that went with it.
    if (!WriteInside(root, previous.Journal(), journalText, &reason))
        return undo(reason);
    if (staging.app == HotUpdateAndDownload::MAINAPP && !Exists(previous.Release()))
        if (const auto release = engine::ReadFile(staging.Local(ModuleFiles::kReleaseFile)))
            if (!WriteInside(root, previous.Release(), *release, &reason))
                return undo(reason);
    for (const auto& entry : journal.entries) {
        const std::string staged = staging.File(entry.path), local = staging.Local(entry.path);
        if (!Exists(staged))
            continue; // renamed before the process stopped, or listed twice
        if ((entry.replaces && !Keep(root, local, previous.File(entry.path), &reason)) ||
            !CreateFoldersInside(root, fs::path(local).parent_path(), &reason) ||
            !RenameInside(root, staged, local, &reason))
            return undo("cannot put " + staged + " in place: " + reason);
    }
    if (Exists(staging.NewVersionFile())) {
        if ((journal.versionReplaces && !Keep(root, staging.InstalledFile(), previous.VersionFile(), &reason)) ||
            !RenameInside(root, staging.NewVersionFile(), staging.InstalledFile(), &reason))
            return undo("cannot write " + staging.InstalledFile() + ": " + reason);
    }
    RemoveInside(root, staging.Journal(), nullptr);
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
    const auto journal = text ? ReadJournal(*text, staging.app) : std::nullopt;
    if (!journal) {
        // Not a journal this runtime wrote: nothing of it is done, and the next plan starts over from what is
        // on disk.
        staging.Remove();
        return Fail(error, "unusable install journal " + staging.Journal() + (reason.empty() ? "" : ": " + reason) +
                               ": removed");
    }
    return Replay(staging, *journal, *text, verify, error);
}

} // namespace

void InstallGate::Cancel() {
    cancelled_ = true;
    const std::lock_guard wait(committing_); // an install past its journal finishes first
}

bool InstallUpdate(const UpdatePlan& plan, const VersionFile& server, const Staging& staging, InstallGate& gate,
                   std::string* error, const std::function<bool(std::string*)>& verify) {
    // Nothing is put in place unless every staged copy is what the version file lists and can go in place.
    for (const auto index : plan.finished) {
        if (gate.Cancelled())
            return Fail(error, "cancelled");
        const VersionFileEntry& file = server.files[index];
        const std::string staged = staging.File(file.Local());
        std::error_code ec;
        if (!fs::is_regular_file(fs::symlink_status(staged, ec)))
            return Fail(error, "missing fetched file " + staged);
        if (const auto digest = Util::md5fileOrEmpty(staged); digest != file.digest) {
            RemoveInside(staging.dataDir, staged, nullptr);
            return Fail(error, "digest of " + staged + " is " + digest + ", the version file lists " +
                                   std::string(file.digest));
        }
        if (auto conflict = Conflict(staging, staging.Local(file.Local())); !conflict.empty())
            return Fail(error, conflict);
    }
    if (verify && !verify(error))
        return false;
    const std::lock_guard commit(gate.committing_);
    if (gate.Cancelled())
        return Fail(error, "cancelled");
    // The staged files are not flushed first: flushing the whole file system costs as much as the install
    // on a busy device, and after a power loss a file that came back short fails its digest at the replay,
    // which undoes the install; the next check fetches it again.
    const fs::path root(staging.dataDir);
    std::string reason;
    const std::string journal = JournalText(plan, server, staging);
    // One version kept per app: the one this install replaces.
    if (!RemoveInside(root, PreviousVersion{staging.dataDir, staging.app}.Folder(), &reason) ||
        !WriteInside(root, staging.NewVersionFile(), server.Text(), &reason) ||
        !WriteInside(root, staging.Journal(), journal, &reason))
        return Fail(error, "cannot write the install journal: " + reason);
    return Finish(staging, false, error);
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
std::string PreviousVersion::File(std::string_view path) const {
    return Folder() + "/files/" + std::string(path);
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
