#pragma once
// Version files and the incremental update decided from them.
//
// A version file lists an app's files, one "path|md5" line each: the path relative to the persistent data
// directory P, the digest as 32 lower-case hexadecimal digits. The server's copy says what the app should
// be; P/<app>.txt is the copy last applied.
//
//   auto server = ParseVersionFile(body, &error);          // nullopt: the update fails
//   auto plan = PlanUpdate(*server, ReadInstalledList(P + "/" + app + ".txt"), P);
//   ... fetch plan.fetch to local + kPendingSuffix ...
//   if (!InstallUpdate(plan, *server, P + "/" + app + ".txt", &error)) ... the update fails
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

// Beside an installed file, the name of a newer copy fetched and not yet put in place.
inline constexpr std::string_view kPendingSuffix = "_";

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
// with the reason in *error, when a listed path is not a file below P (absolute, with a ".." component,
// empty, or naming a folder) or a listed digest is not 32 lower-case hexadecimal digits: a version file
// holding one (garbage, a cut or run-together line) fails as a whole.
std::optional<VersionFile> ParseVersionFile(std::string_view body, std::string* error = nullptr);

// The installed version file as path to digest, from every line of more than 2 characters that holds a
// "|"; empty when the file is missing. Lines end at "\r\n", "\n" or "\r".
using InstalledList = std::map<std::string, std::string, std::less<>>;
InstalledList ReadInstalledList(const std::string& file);

struct UpdateFile {
    std::string path;   // as listed
    std::string digest; // as listed
    std::string local;  // P + "/" + path: where the file is put in place
};

struct UpdatePlan {
    // Files to fetch, each to local + kPendingSuffix, in version-file order.
    std::vector<UpdateFile> fetch;
    // Every file to put in place once the fetch has succeeded: the fetched ones and the ones fetched by an
    // earlier update that did not finish (their pending copy already has the listed digest).
    std::vector<UpdateFile> finished;
    // A listed file is current on disk while the installed version file names another digest for it: an
    // earlier install stopped between putting files in place and writing the version file.
    bool installedListStale = false;

    // With nothing to fetch, whether an earlier install still has to be finished (InstallUpdate) rather
    // than reported as no update.
    bool Unfinished() const { return !finished.empty() || installedListStale; }
};

// Compares the server's version file with the files under dataDir (P) and the installed list. A listed file
// is current when it exists, the installed list names it and its digest matches; a pending copy with the
// listed digest is put in place without fetching, one with another digest is deleted and fetched again.
UpdatePlan PlanUpdate(const VersionFile& server, const InstalledList& installed, const std::string& dataDir);

// Finishes an update: checks every pending copy of plan.finished against its listed digest, then renames
// each over its installed file and writes the server's version file to installedFile (atomically). False,
// with the reason in *error, when a pending copy is missing or has another digest (that copy is deleted and
// nothing is put in place) or the file system fails; the next check then starts from what is on disk.
bool InstallUpdate(const UpdatePlan& plan, const VersionFile& server, const std::string& installedFile,
                   std::string* error = nullptr);

} // namespace resident
