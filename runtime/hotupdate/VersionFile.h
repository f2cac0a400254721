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
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace resident {

class DigestCache;

// Beside an installed file, the name under which earlier versions of the runtime fetched a newer copy; an
// install they left unfinished is still finished from it.
inline constexpr std::string_view kPendingSuffix = "_";

// Where one app's update stages what it fetched, below P/.staging/<app>/: no listed path can name it.
struct Staging {
    std::string dataDir; // P, without a trailing "/"
    std::string app;

    std::string Folder() const;                     // P/.staging/<app>
    std::string File(std::string_view path) const;  // the staged copy of a listed path
    std::string Journal() const;                    // the renames of an install under way
    std::string KeptLinks() const;                  // links to the installed files the install will replace
    std::string NewVersionFile() const;             // the version file a journal of earlier runtimes installs
    std::string InstalledFile() const;              // P/<app>.txt
    std::string Local(std::string_view path) const; // P/<path>
    // Removes the app's staging folder, and P/.staging/ when no other app has one.
    void Remove() const;
};

// A sub-app with more files than this to fetch is installed from its whole bundle pack instead.
inline constexpr std::size_t kMostFilesFetchedOneByOne = 30;

struct VersionFileEntry {
    std::string_view path;   // as listed: also the key into the installed list and the path in the file's address
    std::string_view digest; // with the white space around it removed

    // The path with the white space around it removed: where the file lands below P.
    std::string_view Local() const;
};

// A parsed version file: the body as received, and views into it. Its size is a few bytes per line beyond
// the body's, so a version file of a million lines costs little more than its text.
class VersionFile {
public:
    VersionFile() = default;
    VersionFile(const VersionFile& other) { *this = other; }
    VersionFile& operator=(const VersionFile& other);
    VersionFile(VersionFile&&) noexcept = default; // the views stay valid: a body with lines is never short
    VersionFile& operator=(VersionFile&&) noexcept = default;

    // The lines of 3 or more characters that hold a "|", in order.
    std::vector<VersionFileEntry> files;

    // The installed copy: every line of the body (split at "\n") followed by a line break.
    std::string Text() const { return body_ + "\n"; }

private:
    friend std::optional<VersionFile> ParseVersionFile(std::string, std::string*);
    std::string body_;
};

// Lines shorter than 3 characters (an empty or "\r" last line) and lines without "|" are not files. nullopt,
// with the reason in *error, when a listed path is not a file below P (absolute, with a ".." , "." or empty
// component, or naming a folder), a listed path is also the folder of another, or a listed digest is not 32
// lower-case hexadecimal digits: a version file holding one (garbage, a cut or run-together line) fails as
// a whole.
// The body is taken over: a caller done with it moves it in, and a large version file is held once.
std::optional<VersionFile> ParseVersionFile(std::string body, std::string* error = nullptr);

// Whether every listed path is one the app may write (Ownership.h); false, with the first path that is not
// in *error.
bool AppOwnsEveryPath(const VersionFile& file, std::string_view app, std::string* error = nullptr);

// The lines of a version file whose file is in place below dataDir with its listed digest, each followed by
// a line break: what counts as installed when only some of an app's files could be put in place, so that
// the next update fetches the others. Empty when the text is not a version file.
std::string InstalledPart(std::string_view versionFile, const std::string& dataDir);

// The installed version file as path to digest, from every line of more than 2 characters that holds a
// "|" (a path listed twice has its last digest); empty when the file is missing. Lines end at "\r\n", "\n"
// or "\r"; a digest is taken without the white space around it, as in the server's version file (the path is
// the key as listed). Kept as the file's text and sorted views into it.
class InstalledList {
public:
    using value_type = std::pair<std::string_view, std::string_view>;
    using const_iterator = std::vector<value_type>::const_iterator;
    using iterator = const_iterator;

    InstalledList() = default;
    explicit InstalledList(std::string text);
    InstalledList(std::initializer_list<std::pair<std::string_view, std::string_view>> entries);
    InstalledList(const InstalledList& other) { *this = other; }
    InstalledList& operator=(const InstalledList& other);
    InstalledList(InstalledList&&) noexcept = default;
    InstalledList& operator=(InstalledList&&) noexcept = default;

    // The digest listed for path.
    std::optional<std::string_view> Find(std::string_view path) const;
    bool contains(std::string_view path) const { return Find(path).has_value(); }
    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    const_iterator begin() const { return entries_.begin(); }
    const_iterator end() const { return entries_.end(); }
    bool operator==(const InstalledList& other) const { return entries_ == other.entries_; }

private:
    std::string text_;
    std::vector<value_type> entries_; // by path
};
InstalledList ReadInstalledList(const std::string& file);

struct UpdatePlan {
    // Files to fetch, each to its staged path, in version-file order: indices into the server's version file.
    std::vector<std::uint32_t> fetch;
    // Every file to put in place once the fetch has succeeded: the fetched ones and the ones fetched by an
    // earlier update that did not finish (their staged copy already has the listed digest).
    std::vector<std::uint32_t> finished;
    // The digests of staged copies already taken, by index: by the plan for a copy an earlier update fetched,
    // by the fetch from the bytes it wrote. The install reads back only the staged copies not named here.
    std::map<std::uint32_t, std::string> stagedDigests;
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
// otherwise. The digests are taken on up to eight threads at once, each file opened once. With a digest
// cache, installed files whose stamp it remembers are not read, and the cache is left holding what this
// plan saw of the listed files.
UpdatePlan PlanUpdate(const VersionFile& server, const InstalledList& installed, const Staging& staging,
                      DigestCache* cache = nullptr);

// Puts into the cache the digests of the installed list's files whose stamp it does not hold yet, reading
// each once on up to eight threads, several files side by side in each (engine::Md5OfFiles): the update
// check does this while the server answers, so that the plan then reads no file that has not changed since.
// Stops reading once stop is set.
void RememberInstalledDigests(const InstalledList& installed, const Staging& staging, DigestCache& cache,
                              const std::atomic<bool>& stop);

} // namespace resident
