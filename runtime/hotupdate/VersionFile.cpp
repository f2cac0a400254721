#include "runtime/hotupdate/VersionFile.h"

#include "runtime/hotupdate/Ownership.h"
#include "runtime/hotupdate/SafePath.h"
#include "runtime/hotupdate/TextFields.h"
#include "runtime/platform/Util.h"

#include <filesystem>
#include <fstream>
#include <system_error>
#include <unordered_set>

namespace resident {
namespace {

namespace fs = std::filesystem;
using text_fields::Trim;

constexpr std::size_t kShortestFileLine = 3;
constexpr std::size_t kDigestLength = 32;
constexpr std::size_t kQuotedAtMost = 64; // characters of a refused field that go into the error text

// What Util::md5file gives: 32 lower-case hexadecimal digits. A listed file with any other digest could
// never be found current or installed.
bool IsDigest(std::string_view digest) {
    return digest.size() == kDigestLength &&
           digest.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

// A path that names a file below the data directory: safe, and not a folder ("a/", "a/.").
bool NamesFileBelow(std::string_view path) {
    if (!IsSafeRelativePath(path)) return false;
    const auto last = path.find_last_of("/\\");
    const std::string_view name = last == std::string_view::npos ? path : path.substr(last + 1);
    return !name.empty() && name != ".";
}

bool IsFile(const std::string& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

// The file's digest, or "" when it cannot be read, which matches no listed digest.
std::string DigestOf(const std::string& path) {
    try {
        return Util::md5file(path);
    } catch (const fs::filesystem_error&) {
        return {};
    }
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

} // namespace

std::string Staging::Folder() const { return dataDir + "/" + std::string(kStagingFolder) + "/" + app; }
std::string Staging::File(std::string_view path) const { return Folder() + "/files/" + std::string(path); }
std::string Staging::Journal() const { return Folder() + "/journal"; }
std::string Staging::NewVersionFile() const { return Folder() + "/version"; }
std::string Staging::InstalledFile() const { return dataDir + "/" + app + ".txt"; }
std::string Staging::Local(std::string_view path) const { return dataDir + "/" + std::string(path); }

void Staging::Remove() const {
    std::error_code ec;
    fs::remove_all(Folder(), ec);
    fs::remove(fs::path(Folder()).parent_path(), ec); // only when empty
}

std::string VersionFile::Text() const {
    std::string text;
    for (const auto& line : lines) {
        text += line;
        text += '\n';
    }
    return text;
}

std::optional<VersionFile> ParseVersionFile(std::string_view body, std::string* error) {
    VersionFile file;
    std::size_t start = 0;
    for (;;) {
        const auto end = body.find('\n', start);
        file.lines.emplace_back(body.substr(start, end == std::string_view::npos ? end : end - start));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    const auto refuse = [error](std::string_view what, std::string_view field) {
        if (error)
            *error = std::string(what) + " in version file: \"" + std::string(field.substr(0, kQuotedAtMost)) + "\"";
        return std::nullopt;
    };
    for (const auto& line : file.lines) {
        if (line.size() < kShortestFileLine || line.find('|') == std::string::npos) continue;
        const auto fields = text_fields::Split(line);
        // The path is used as listed (the installed list's key, the address) and trimmed (the local file);
        // both forms must stay below the data directory.
        if (!NamesFileBelow(fields[0]) || !NamesFileBelow(Trim(fields[0]))) return refuse("unsafe path", fields[0]);
        const std::string_view digest = Trim(fields[1]);
        if (!IsDigest(digest)) return refuse("not a digest", digest);
        file.files.push_back({std::string(fields[0]), std::string(digest)});
    }
    // A path that is also the folder of another could never be installed beside it.
    std::unordered_set<std::string_view> listed;
    for (const auto& entry : file.files) listed.insert(Trim(entry.path));
    for (const auto& entry : file.files) {
        const std::string_view path = Trim(entry.path);
        for (auto slash = path.find('/'); slash != std::string_view::npos; slash = path.find('/', slash + 1))
            if (listed.contains(path.substr(0, slash))) return refuse("a file listed as a folder", path.substr(0, slash));
    }
    return file;
}

bool AppOwnsEveryPath(const VersionFile& file, std::string_view app, std::string* error) {
    for (const auto& entry : file.files) {
        if (AppOwnsPath(app, Trim(entry.path))) continue;
        if (error) *error = "\"" + std::string(Trim(entry.path)) + "\" is not " + std::string(app) + "'s to write";
        return false;
    }
    return true;
}

std::string InstalledPart(std::string_view versionFile, const std::string& dataDir) {
    const auto file = ParseVersionFile(versionFile);
    std::string installed;
    if (!file) return installed;
    for (const auto& entry : file->files) {
        const std::string local = dataDir + "/" + std::string(Trim(entry.path));
        if (IsFile(local) && DigestOf(local) == entry.digest) installed += entry.path + "|" + entry.digest + "\n";
    }
    return installed;
}

InstalledList ReadInstalledList(const std::string& file) {
    InstalledList installed;
    std::ifstream in(file, std::ios::binary);
    std::string line;
    // Splits at "\n" and drops a "\r" before it; a lone "\r" also ends a line.
    while (std::getline(in, line)) {
        std::size_t start = 0;
        while (start <= line.size()) {
            auto end = line.find('\r', start);
            if (end == std::string::npos) end = line.size();
            std::string_view part(line.data() + start, end - start);
            if (part.size() >= kShortestFileLine) {
                if (auto fields = text_fields::Split(part); fields.size() >= 2)
                    installed.insert_or_assign(std::string(fields[0]), std::string(fields[1]));
            }
            start = end + 1;
        }
    }
    return installed;
}

UpdatePlan PlanUpdate(const VersionFile& server, const InstalledList& installed, const Staging& staging) {
    std::unordered_set<std::string_view> listed;
    for (const auto& entry : server.files) listed.insert(Trim(entry.path));
    UpdatePlan plan;
    for (const auto& entry : server.files) {
        const std::string_view path = Trim(entry.path);
        UpdateFile file{entry.path, entry.digest, staging.Local(path), staging.File(path)};
        const auto known = installed.find(entry.path);
        const bool current =
            known != installed.end() && IsFile(file.local) && DigestOf(file.local) == file.digest;
        if (IsFile(file.staged)) {
            if (!current && DigestOf(file.staged) == file.digest) {
                plan.finished.push_back(std::move(file));
                continue;
            }
            Remove(file.staged);
        }
        const std::string legacy = file.local + std::string(kPendingSuffix);
        if (!listed.contains(std::string(path) + std::string(kPendingSuffix)) && IsFile(legacy)) {
            if (!current && DigestOf(legacy) == file.digest && MoveTo(legacy, file.staged)) {
                plan.finished.push_back(std::move(file));
                continue;
            }
            Remove(legacy);
        }
        if (current) {
            if (known->second != file.digest) plan.installedListStale = true;
            continue;
        }
        plan.fetch.push_back(file);
        plan.finished.push_back(std::move(file));
    }
    if (plan.finished.empty())
        staging.Remove(); // leftovers of an update whose files are all current now
    return plan;
}

} // namespace resident
