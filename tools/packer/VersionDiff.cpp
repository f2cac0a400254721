/*
 * Compares two version files as path-to-digest maps and turns the difference into a list of
 * downloads and a text report. DiffVersions loads both files through Listed, reads sizes from the
 * new version's folder, and decides whether a whole pack replaces the single files. FormatDiff
 * only prints what it finds in that result and touches no disk.
 */
#include "tools/packer/VersionDiff.h"

#include "engine/io/Files.h"
#include "runtime/hotupdate/PackMeta.h"
#include "runtime/hotupdate/UpdateTypes.h"
#include "runtime/hotupdate/VersionFile.h"
#include "tools/cli/CommandLine.h"

#include <map>

namespace packer {
namespace {

namespace fs = std::filesystem;

std::optional<std::map<std::string, std::string>> Listed(const fs::path& file, std::string* error) {
    std::string reason;
    const auto text = engine::ReadFile(file, &reason);
    if (!text) {
        if (error)
            *error = file.string() + ": " + reason;
        return std::nullopt;
    }
    const auto parsed = resident::ParseVersionFile(*text, &reason);
    if (!parsed) {
        if (error)
            *error = file.string() + ": " + reason;
        return std::nullopt;
    }
    std::map<std::string, std::string> listed;
    // A path listed twice keeps its last digest, and the map's order makes each list of the report
    // sorted by path.
    for (const auto& entry : parsed->files)
        listed.insert_or_assign(std::string(entry.path), std::string(entry.digest));
    return listed;
}

} // namespace

std::optional<VersionDiff> DiffVersions(const fs::path& oldVersionFile, const fs::path& newVersionFile,
                                        std::string* error) {
    const auto before = Listed(oldVersionFile, error);
    if (!before)
        return std::nullopt;
    const auto after = Listed(newVersionFile, error);
    if (!after)
        return std::nullopt;

    VersionDiff diff;
    diff.app = newVersionFile.stem().string();
    const fs::path folder = newVersionFile.parent_path();
    for (const auto& [path, digest] : *after) {
        // Unchanged files are skipped before the disk is touched; only added and changed ones have
        // their size read.
        const auto old = before->find(path);
        if (old != before->end() && old->second == digest)
            continue;
        std::error_code ec;
        const auto size = fs::file_size(folder / path, ec);
        if (ec) {
            if (error)
                *error = (folder / path).string() + " is listed but missing: " + ec.message();
            return std::nullopt;
        }
        (old == before->end() ? diff.added : diff.changed).push_back({path, size});
        // Remains the one-by-one total even when the whole pack is chosen below.
        diff.downloadBytes += size;
    }
    for (const auto& [path, digest] : *before)
        if (!after->count(path))
            diff.removed.push_back(path);

    const std::size_t fetched = diff.added.size() + diff.changed.size();
    // With the limit at 30, 30 fetched files are still taken one by one and 31 switch to the pack.
    // Removed files do not count, and the main app never switches.
    diff.wholePack = diff.app != resident::kMainApp && fetched > resident::kMostFilesFetchedOneByOne;
    if (diff.wholePack) {
        std::error_code ec;
        // A pack that cannot be found is no error: the size stays empty and the report says so.
        const auto size = fs::file_size(folder / resident::PackName(diff.app, resident::ABFile), ec);
        if (!ec)
            diff.wholePackBytes = size;
    }
    return diff;
}

std::string FormatDiff(const VersionDiff& diff) {
    std::string report = diff.app + "\n";
    for (const auto& f : diff.added)
        report += "  + " + f.path + "  " + std::to_string(f.size) + "\n";
    for (const auto& f : diff.changed)
        report += "  ~ " + f.path + "  " + std::to_string(f.size) + "\n";
    for (const auto& path : diff.removed)
        report += "  - " + path + "\n";
    const std::size_t fetched = diff.added.size() + diff.changed.size();
    report += std::to_string(diff.added.size()) + " added, " + std::to_string(diff.changed.size()) + " changed, " +
              std::to_string(diff.removed.size()) +
              " removed (left on devices); to download: " + tools::Plural(fetched, "file") + ", " +
              tools::Plural(diff.downloadBytes, "byte") + "\n";
    if (diff.wholePack) {
        // The line is left open here and closed by the next append, with the pack's size or with a
        // note that it was not found.
        report += "more than " + std::to_string(resident::kMostFilesFetchedOneByOne) + " files: the update installs " +
                  resident::PackName(diff.app, resident::ABFile) + " whole instead";
        report += diff.wholePackBytes ? ", " + tools::Plural(*diff.wholePackBytes, "byte") + "\n" : " (not found)\n";
    }
    return report;
}

} // namespace packer
