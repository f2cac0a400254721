#pragma once
// Version files and the incremental update decided from them.
//
// A version file lists an app's files, one "path|md5" line each: the path relative to the persistent data
// directory P, the digest as 32 lower-case hexadecimal digits. The server's copy says what the app should
// be; P/<app>.txt is the copy last applied.
//
//   auto server = ParseVersionFile(body, &error);          // nullopt: the update fails
//   if (!AppOwnsEveryPath(*server, app, &error)) ...       // the update fails
//   const Staging staging{P, app};
//   auto plan = PlanUpdate(*server, ReadInstalledList(staging.InstalledFile()), staging);
//   ... fetch plan.fetch to each file's staged path ...
//   InstallUpdate(plan, *server, staging, gate, &error)    // InstallJournal.h
//
// Everything here works on the file system only (digests through Util::md5file), so any thread may call it;
// with thousands of files the digests take long enough to keep them off the main thread.
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace resident {

// Beside an installed file, the name under which earlier versions of the runtime fetched a newer copy; an
// install they left unfinished is still finished from it.
inline constexpr std::string_view kPendingSuffix = "_";

// Where one app's update stages what it fetched, below P/.staging/<app>/: no listed path can name it.
struct Staging {
    std::string dataDir; // P, without a trailing "/"
    std::string app;

    std::string Folder() const;                        // P/.staging/<app>
    std::string File(std::string_view path) const;     // the staged copy of a listed path
    std::string Journal() const;                       // the renames of an install under way
    std::string NewVersionFile() const;                // the version file the journal installs
    std::string InstalledFile() const;                 // P/<app>.txt
    std::string Local(std::string_view path) const;    // P/<path>
    // Removes the app's staging folder, and P/.staging/ when no other app has one.
    void Remove() const;
};

// A sub-app with more files than this to fetch is installed from its whole bundle pack instead.
inline constexpr std::size_t kMostFilesFetchedOneByOne = 30;

struct VersionFileEntry {
    std::string path;   // as listed: also the key into the installed list and the path in the file's address
    std::string digest; // with the white space around it removed
};

struct VersionFile {
    std::vector<std::string> lines;     // the body split at "\n", as received
    std::vector<VersionFileEntry> files; // the lines of 3 or more characters that hold a "|"

    // The installed copy: every line followed by a line break.
    std::string Text() const;
};

// Lines shorter than 3 characters (an empty or "\r" last line) and lines without "|" are not files. nullopt,
// with the reason in *error, when a listed path is not a file below P (absolute, with a ".." , "." or empty
// component, or naming a folder), a listed path is also the folder of another, or a listed digest is not 32
// lower-case hexadecimal digits: a version file holding one (garbage, a cut or run-together line) fails as
// a whole.
std::optional<VersionFile> ParseVersionFile(std::string_view body, std::string* error = nullptr);

// Whether every listed path is one the app may write (Ownership.h); false, with the first path that is not
// in *error.
bool AppOwnsEveryPath(const VersionFile& file, std::string_view app, std::string* error = nullptr);

// The lines of a version file whose file is in place below dataDir with its listed digest, each followed by
// a line break: what counts as installed when only some of an app's files could be put in place, so that
// the next update fetches the others. Empty when the text is not a version file.
std::string InstalledPart(std::string_view versionFile, const std::string& dataDir);

// The installed version file as path to digest, from every line of more than 2 characters that holds a
// "|"; empty when the file is missing. Lines end at "\r\n", "\n" or "\r".
using InstalledList = std::map<std::string, std::string, std::less<>>;
InstalledList ReadInstalledList(const std::string& file);

struct UpdateFile {
    std::string path;   // as listed
    std::string digest; // as listed
    std::string local;  // P + "/" + path: where the file is put in place
    std::string staged; // where it is fetched to
};

struct UpdatePlan {
    // Files to fetch, each to its staged path, in version-file order.
    std::vector<UpdateFile> fetch;
    // Every file to put in place once the fetch has succeeded: the fetched ones and the ones fetched by an
    // earlier update that did not finish (their staged copy already has the listed digest).
    std::vector<UpdateFile> finished;
    // A listed file is current on disk while the installed version file names another digest for it: an
    // earlier install stopped between putting files in place and writing the version file.
    bool installedListStale = false;

    // With nothing to fetch, whether an earlier install still has to be finished (InstallUpdate) rather
    // than reported as no update.
    bool Unfinished() const { return !finished.empty() || installedListStale; }
};

// Compares the server's version file with the files under P and the installed list. A listed file is
// current when it exists, the installed list names it and its digest matches. A staged copy with the listed
// digest of a file that is not current is put in place without fetching; any other staged copy is deleted,
// and so is the staging folder when nothing is left to do. A pending copy of the earlier scheme (P/<path>_,
// when that name is not itself listed) counts as staged when its digest is the listed one, and is deleted
// otherwise.
UpdatePlan PlanUpdate(const VersionFile& server, const InstalledList& installed, const Staging& staging);

} // namespace resident
