#include "runtime/hotupdate/VersionFile.h"

#include "engine/io/Files.h"
#include "runtime/hotupdate/SafePath.h"
#include "runtime/hotupdate/TextFields.h"
#include "runtime/platform/Util.h"

#include <filesystem>
#include <fstream>
#include <system_error>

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

} // namespace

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
    return file;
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

UpdatePlan PlanUpdate(const VersionFile& server, const InstalledList& installed, const std::string& dataDir) {
    UpdatePlan plan;
    for (const auto& entry : server.files) {
        const std::string joined = dataDir + "/" + entry.path;
        UpdateFile file{entry.path, entry.digest, std::string(Trim(joined))};
        const auto listed = installed.find(entry.path);
        if (IsFile(file.local) && listed != installed.end()) {
            const std::string pending = file.local + std::string(kPendingSuffix);
            if (IsFile(pending)) {
                if (DigestOf(pending) == file.digest) {
                    plan.finished.push_back(std::move(file));
                    continue;
                }
                Remove(pending);
            } else if (DigestOf(file.local) == file.digest) {
                if (listed->second != file.digest) plan.installedListStale = true;
                continue;
            }
        }
        plan.fetch.push_back(file);
        plan.finished.push_back(std::move(file));
    }
    return plan;
}

bool InstallUpdate(const UpdatePlan& plan, const VersionFile& server, const std::string& installedFile,
                   std::string* error) {
    auto fail = [error](std::string reason) {
        if (error) *error = std::move(reason);
        return false;
    };
    // Nothing is put in place unless every pending copy is what the version file lists.
    for (const auto& file : plan.finished) {
        const std::string pending = file.local + std::string(kPendingSuffix);
        if (!IsFile(pending)) return fail("missing fetched file " + pending);
        if (const auto digest = DigestOf(pending); digest != file.digest) {
            Remove(pending);
            return fail("digest of " + pending + " is " + digest + ", the version file lists " + file.digest);
        }
    }
    for (const auto& file : plan.finished) {
        const std::string pending = file.local + std::string(kPendingSuffix);
        if (!IsFile(pending)) continue; // listed twice: already in place
        std::error_code ec;
        fs::rename(pending, file.local, ec); // replaces the installed file in one step
        if (ec) return fail("cannot put " + pending + " in place: " + ec.message());
    }
    std::string reason;
    if (!engine::WriteFileAtomic(installedFile, server.Text(), &reason))
        return fail("cannot write " + installedFile + ": " + reason);
    return true;
}

} // namespace resident
