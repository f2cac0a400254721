#include "runtime/hotupdate/VersionFile.h"

#include "engine/core/Text.h"
#include "engine/io/Files.h"
#include "engine/io/Md5Files.h"
#include "runtime/hotupdate/DigestCache.h"
#include "runtime/hotupdate/InParallel.h"
#include "runtime/hotupdate/NoFollow.h"
#include "runtime/hotupdate/Ownership.h"
#include "runtime/hotupdate/SafePath.h"
#include "runtime/platform/Util.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <unordered_set>

namespace resident {
namespace {

// Files a digest thread takes at a time: several rounds of files digested side by side (engine::Md5OfFiles).
constexpr std::size_t kFilesPerDigestClaim = 32;

namespace fs = std::filesystem;
using engine::Trim;

constexpr std::size_t kShortestFileLine = 3;
constexpr std::size_t kDigestLength = 32;
constexpr std::size_t kQuotedAtMost = 64; // characters of a refused field that go into the error text

// What Util::md5file gives: 32 lower-case hexadecimal digits. A listed file with any other digest could
// never be found current or installed.
bool IsDigest(std::string_view digest) {
    return digest.size() == kDigestLength && digest.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

// A path that names a file below the data directory: safe, and not a folder ("a/", "a/.").
bool NamesFileBelow(std::string_view path) {
    if (!IsSafeRelativePath(path))
        return false;
    const auto last = path.find_last_of("/\\");
    const std::string_view name = last == std::string_view::npos ? path : path.substr(last + 1);
    return !name.empty() && name != ".";
}

void Remove(const std::string& path) {
    std::error_code ec;
    fs::remove(path, ec); // a copy that stays is checked again, and replaced, by the next update
}

// Moves a file to a place in the staging folder, making the folders above it.
bool MoveTo(const std::string& from, const std::string& to) {
    std::error_code ec;
    fs::create_directories(fs::path(to).parent_path(), ec);
    fs::rename(from, to, ec);
    return !ec;
}

// Calls each(begin, end) for the lines of text, each without its "\n".
template <typename Each> void EachLine(std::string_view text, Each each) {
    std::size_t start = 0;
    for (;;) {
        const auto end = text.find('\n', start);
        each(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos)
            return;
        start = end + 1;
    }
}

// A view of `from` re-based from one copy of a text to another.
std::string_view Rebase(std::string_view view, const std::string& from, const std::string& to) {
    return {to.data() + (view.data() - from.data()), view.size()};
}

// What the plan decides for one listed file.
enum class Decision : std::uint8_t { Current, CurrentButListedOtherwise, Finished, Fetch };

} // namespace

std::string_view VersionFileEntry::Local() const {
    return Trim(path);
}

VersionFile& VersionFile::operator=(const VersionFile& other) {
    if (this == &other)
        return *this;
    body_ = other.body_;
    files.clear();
    files.reserve(other.files.size());
    for (const auto& entry : other.files)
        files.push_back({Rebase(entry.path, other.body_, body_), Rebase(entry.digest, other.body_, body_)});
    return *this;
}

std::string Staging::Folder() const {
    return dataDir + "/" + std::string(kStagingFolder) + "/" + app;
}
std::string Staging::File(std::string_view path) const {
    return Folder() + "/files/" + std::string(path);
}
std::string Staging::Journal() const {
    return Folder() + "/journal";
}
std::string Staging::KeptLinks() const {
    return Folder() + "/kept";
}
std::string Staging::NewVersionFile() const {
    return Folder() + "/version";
}
std::string Staging::InstalledFile() const {
    return dataDir + "/" + app + ".txt";
}
std::string Staging::Local(std::string_view path) const {
    return dataDir + "/" + std::string(path);
}

void Staging::Remove() const {
    std::error_code ec;
    RemoveInside(dataDir, Folder(), nullptr);
    fs::remove(fs::path(Folder()).parent_path(), ec); // only when empty
}

std::optional<VersionFile> ParseVersionFile(std::string body, std::string* error) {
    VersionFile file;
    file.body_ = std::move(body);
    const auto refuse = [error](std::string_view what, std::string_view field) {
        if (error)
            *error = std::string(what) + " in version file: \"" + std::string(field.substr(0, kQuotedAtMost)) + "\"";
        return std::nullopt;
    };
    // The first line that fails the file: what is wrong, and the field.
    std::optional<std::pair<std::string_view, std::string_view>> refused;
    EachLine(file.body_, [&](std::string_view line) {
        const auto bar = line.find('|');
        if (refused || line.size() < kShortestFileLine || bar == std::string_view::npos)
            return;
        const std::string_view path = line.substr(0, bar);
        const std::string_view rest = line.substr(bar + 1);
        // The path is used as listed (the installed list's key, the address) and trimmed (the local file);
        // both forms must stay below the data directory.
        if (!NamesFileBelow(path) || !NamesFileBelow(Trim(path))) {
            refused.emplace("unsafe path", path);
            return;
        }
        const std::string_view digest = Trim(rest.substr(0, rest.find('|')));
        if (!IsDigest(digest)) {
            refused.emplace("not a digest", digest);
            return;
        }
        file.files.push_back({path, digest});
    });
    if (refused)
        return refuse(refused->first, refused->second);
    // A path that is also the folder of another could never be installed beside it.
    std::unordered_set<std::string_view> listed;
    listed.reserve(file.files.size());
    for (const auto& entry : file.files)
        listed.insert(entry.Local());
    for (const auto& entry : file.files) {
        const std::string_view path = entry.Local();
        for (auto slash = path.find('/'); slash != std::string_view::npos; slash = path.find('/', slash + 1))
            if (listed.contains(path.substr(0, slash)))
                return refuse("a file listed as a folder", path.substr(0, slash));
    }
    return file;
}

bool AppOwnsEveryPath(const VersionFile& file, std::string_view app, std::string* error) {
    for (const auto& entry : file.files) {
        if (AppOwnsPath(app, entry.Local()))
            continue;
        if (error)
            *error = "\"" + std::string(entry.Local()) + "\" is not " + std::string(app) + "'s to write";
        return false;
    }
    return true;
}

std::string InstalledPart(std::string_view versionFile, const std::string& dataDir) {
    const auto file = ParseVersionFile(std::string(versionFile));
    std::string installed;
    if (!file)
        return installed;
    for (const auto& entry : file->files) {
        if (Util::md5fileOrEmpty(dataDir + "/" + std::string(entry.Local())) != entry.digest)
            continue;
        installed.append(entry.path).append("|").append(entry.digest).append("\n");
    }
    return installed;
}

InstalledList::InstalledList(std::string text) : text_(std::move(text)) {
    // Splits at "\n" and drops a "\r" before it; a lone "\r" also ends a line.
    std::string_view all(text_);
    std::size_t start = 0;
    while (start < all.size()) {
        const auto end = std::min(all.find_first_of("\r\n", start), all.size());
        const std::string_view part = all.substr(start, end - start);
        if (part.size() >= kShortestFileLine) {
            if (const auto bar = part.find('|'); bar != std::string_view::npos) {
                // The digest as the server's version file gives it: without the white space around it.
                const std::string_view rest = part.substr(bar + 1);
                entries_.emplace_back(part.substr(0, bar), Trim(rest.substr(0, rest.find('|'))));
            }
        }
        start = end + 1;
    }
    // By path; of a path listed twice the last line counts.
    std::stable_sort(entries_.begin(), entries_.end(), [](auto& a, auto& b) { return a.first < b.first; });
    auto last = std::unique(entries_.rbegin(), entries_.rend(), [](auto& a, auto& b) { return a.first == b.first; });
    entries_.erase(entries_.begin(), last.base());
}

InstalledList::InstalledList(std::initializer_list<std::pair<std::string_view, std::string_view>> entries)
    : InstalledList([&] {
          std::string text;
          for (const auto& [path, digest] : entries)
              text.append(path).append("|").append(digest).append("\n");
          return text;
      }()) {}

InstalledList& InstalledList::operator=(const InstalledList& other) {
    if (this == &other)
        return *this;
    text_ = other.text_;
    entries_.clear();
    entries_.reserve(other.entries_.size());
    for (const auto& [path, digest] : other.entries_)
        entries_.emplace_back(Rebase(path, other.text_, text_), Rebase(digest, other.text_, text_));
    return *this;
}

std::optional<std::string_view> InstalledList::Find(std::string_view path) const {
    const auto at = std::lower_bound(entries_.begin(), entries_.end(), path,
                                     [](const value_type& entry, std::string_view p) { return entry.first < p; });
    if (at == entries_.end() || at->first != path)
        return std::nullopt;
    return at->second;
}

InstalledList ReadInstalledList(const std::string& file) {
    return InstalledList(engine::ReadFile(file).value_or(std::string()));
}

UpdatePlan PlanUpdate(const VersionFile& server, const InstalledList& installed, const Staging& staging,
                      DigestCache* cache) {
    // The listed paths, sorted, to tell a listed "x_" from a pending copy of "x": made only when a device
    // still has such a copy, which only earlier runtimes left.
    std::vector<std::string_view> listed;
    std::once_flag sorted;
    const auto isListed = [&](const std::string& path) {
        std::call_once(sorted, [&] {
            listed.reserve(server.files.size());
            for (const auto& entry : server.files)
                listed.push_back(entry.Local());
            std::sort(listed.begin(), listed.end());
        });
        return std::binary_search(listed.begin(), listed.end(), std::string_view(path));
    };
    std::error_code ec;
    const bool anyStaged = fs::exists(staging.Folder(), ec);

    const std::size_t count = server.files.size();
    // What each installed file looked like, for the cache.
    std::vector<std::optional<std::pair<DigestCache::Stamp, std::string>>> seen(cache ? count : 0);
    // Each file opened once: a missing file is a failed open, whose digest "" matches nothing listed.
    const auto installedDigest = [&](std::size_t i, const std::string& local) -> std::string {
        if (!cache)
            return Util::md5fileOrEmpty(local);
        const auto stamp = StampOf(local);
        if (!stamp)
            return {};
        const auto remembered = cache->Find(server.files[i].Local(), *stamp);
        std::string digest = remembered ? std::string(*remembered) : Util::md5fileOrEmpty(local);
        seen[i].emplace(*stamp, digest);
        return digest;
    };
    const auto decide = [&](std::size_t i) {
        const VersionFileEntry& entry = server.files[i];
        const std::string_view path = entry.Local();
        const auto known = installed.Find(entry.path);
        const std::string local = staging.Local(path);
        const bool current = known && installedDigest(i, local) == entry.digest;
        if (anyStaged) {
            const std::string staged = staging.File(path);
            if (engine::IsFile(staged)) {
                if (!current && Util::md5fileOrEmpty(staged) == entry.digest)
                    return Decision::Finished;
                Remove(staged);
            }
        }
        if (current)
            return *known == entry.digest ? Decision::Current : Decision::CurrentButListedOtherwise;
        // What an earlier runtime fetched beside the file, when that name is not a file of its own.
        const std::string legacy = local + std::string(kPendingSuffix);
        if (engine::IsFile(legacy) && !isListed(std::string(path) + std::string(kPendingSuffix))) {
            if (Util::md5fileOrEmpty(legacy) == entry.digest && MoveTo(legacy, staging.File(path)))
                return Decision::Finished;
            Remove(legacy);
        }
        return Decision::Fetch;
    };

    std::vector<Decision> decisions(count);
    InParallel(count, [&](std::size_t i) { decisions[i] = decide(i); });

    if (cache) {
        cache->Clear();
        for (std::size_t i = 0; i < count; ++i)
            if (seen[i])
                cache->Put(std::string(server.files[i].Local()), seen[i]->first, std::move(seen[i]->second));
    }
    UpdatePlan plan;
    for (std::size_t i = 0; i < count; ++i) {
        const auto index = static_cast<std::uint32_t>(i);
        switch (decisions[i]) {
        case Decision::Current:
            break;
        case Decision::CurrentButListedOtherwise:
            plan.installedListStale = true;
            break;
        case Decision::Fetch:
            plan.fetch.push_back(index);
            [[fallthrough]];
        case Decision::Finished:
            if (decisions[i] == Decision::Finished)
                plan.stagedDigests.emplace(index, server.files[i].digest); // checked by decide
            plan.finished.push_back(index);
            break;
        }
    }
    if (plan.finished.empty())
        staging.Remove(); // leftovers of an update whose files are all current now
    return plan;
}

void RememberInstalledDigests(const InstalledList& installed, const Staging& staging, DigestCache& cache,
                              const std::atomic<bool>& stop) {
    const std::vector<InstalledList::value_type> entries(installed.begin(), installed.end());
    // The files' stamps first, then the files the cache does not remember read several at a time.
    std::vector<std::optional<DigestCache::Stamp>> stamps(entries.size());
    InParallel(entries.size(), [&](std::size_t i) {
        const std::string_view path = Trim(entries[i].first);
        if (stop.load(std::memory_order_relaxed) || !NamesFileBelow(path))
            return; // a damaged installed list names no file of the app
        if (const auto stamp = StampOf(staging.Local(path)); stamp && !cache.Find(path, *stamp))
            stamps[i] = stamp;
    });
    std::vector<std::size_t> unread;
    std::vector<std::string> locals;
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (stamps[i]) {
            unread.push_back(i);
            locals.push_back(staging.Local(Trim(entries[i].first)));
        }
    std::vector<std::string> digests(unread.size());
    InParallelRanges(unread.size(), kFilesPerDigestClaim, [&](std::size_t first, std::size_t end) {
        if (stop.load(std::memory_order_relaxed))
            return;
        const std::vector<std::string> some(locals.begin() + static_cast<std::ptrdiff_t>(first),
                                            locals.begin() + static_cast<std::ptrdiff_t>(end));
        auto taken = engine::Md5OfFiles(some);
        std::move(taken.begin(), taken.end(), digests.begin() + static_cast<std::ptrdiff_t>(first));
    });
    for (std::size_t k = 0; k < unread.size(); ++k)
        if (!digests[k].empty())
            cache.Put(std::string(Trim(entries[unread[k]].first)), *stamps[unread[k]], std::move(digests[k]));
}

} // namespace resident
