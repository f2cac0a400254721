#pragma once
// What a new version of an app changes against an old one, read from their version files: the files added,
// changed (another digest) and removed, and what a device with the old version downloads to update.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace packer {

struct ChangedFile {
    std::string path;
    std::uintmax_t size = 0; // in the new version
};

struct VersionDiff {
    std::string app; // from the new version file's name
    std::vector<ChangedFile> added;
    std::vector<ChangedFile> changed;
    std::vector<std::string> removed; // the client never deletes these; they stay on the device
    std::uintmax_t downloadBytes = 0; // the added and changed files, fetched one by one
    // A sub-app with more than 30 files to fetch installs its whole bundle pack instead: its size, when
    // the pack lies beside the new version file.
    bool wholePack = false;
    std::optional<std::uintmax_t> wholePackBytes;
};

// The new version file's folder must hold every file it lists (sizes are read there). nullopt, with
// *error set, for a version file that cannot be read or parsed, or a listed file that is missing.
std::optional<VersionDiff> DiffVersions(const std::filesystem::path& oldVersionFile,
                                        const std::filesystem::path& newVersionFile, std::string* error);

// The report: one line per file ("+ path size", "~ path size", "- path"), then the totals.
std::string FormatDiff(const VersionDiff& diff);

} // namespace packer
