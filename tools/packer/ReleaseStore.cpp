/*
 * Keeps the numbered release records of a published tree and removes what no kept record needs. A
 * record's file name carries its number and its lines carry digests, so the directory listing
 * itself is the index and there is no separate counter to keep in step. Prune builds on the
 * readers here: it finds the folders, gathers the digests of the releases to keep, and deletes
 * objects outside that set.
 */
#include "tools/packer/ReleaseStore.h"

#include "engine/io/Files.h"
#include "tools/store/ObjectStore.h"

#include <algorithm>
#include <charconv>
#include <sstream>

namespace packer {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kRecordExtension = ".release";

fs::path RecordFolder(const fs::path& tree, const std::string& folder) {
    return tree / kReleasesFolder / folder;
}

fs::path Record(const fs::path& tree, const std::string& folder, std::uint32_t release) {
    return RecordFolder(tree, folder) / (std::to_string(release) + std::string(kRecordExtension));
}

// Accepts only a whole decimal number from 1 up: "12.release" gives 12, while "12a.release",
// "0.release" and "4294967296.release" (too large for 32 bits) give nothing. Zero is refused
// because LastRelease returns it for "no release yet".
std::optional<std::uint32_t> RecordNumber(const fs::path& file) {
    if (file.extension() != kRecordExtension)
        return std::nullopt;
    const std::string stem = file.stem().string();
    std::uint32_t number = 0;
    const auto [end, ec] = std::from_chars(stem.data(), stem.data() + stem.size(), number);
    if (ec != std::errc() || end != stem.data() + stem.size() || number == 0)
        return std::nullopt;
    return number;
}

// Every folder with records, relative to the releases folder ("android/production/12").
std::vector<std::string> RecordedFolders(const fs::path& tree) {
    std::vector<std::string> folders;
    const fs::path root = tree / kReleasesFolder;
    std::error_code ec;
    if (!fs::is_directory(root, ec))
        return folders;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (entry.is_regular_file() && RecordNumber(entry.path())) {
            // A folder with several records is met once per record but listed once; listed twice,
            // a dry run would count its old releases twice.
            const std::string folder = entry.path().parent_path().lexically_relative(root).generic_string();
            if (std::find(folders.begin(), folders.end(), folder) == folders.end())
                folders.push_back(folder);
        }
    return folders;
}

} // namespace

std::vector<std::uint32_t> Releases(const fs::path& tree, const std::string& folder) {
    std::vector<std::uint32_t> numbers;
    std::error_code ec;
    // A folder that does not exist sets ec and yields no entries, so the result is empty instead
    // of an exception.
    for (const auto& entry : fs::directory_iterator(RecordFolder(tree, folder), ec))
        if (auto number = entry.is_regular_file() ? RecordNumber(entry.path()) : std::nullopt)
            numbers.push_back(*number);
    // Directory order is unspecified, and LastRelease and Prune rely on the highest number being
    // last. Numbers are compared, not names, so 10 follows 9.
    std::sort(numbers.begin(), numbers.end());
    return numbers;
}

std::uint32_t LastRelease(const fs::path& tree, const std::string& folder) {
    const auto numbers = Releases(tree, folder);
    return numbers.empty() ? 0 : numbers.back();
}

std::set<std::string> ReleaseObjects(const fs::path& tree, const std::string& folder, std::uint32_t release) {
    std::set<std::string> digests;
    std::istringstream lines(engine::ReadFile(Record(tree, folder, release)).value_or(""));
    for (std::string line; std::getline(lines, line);)
        if (tools::IsDigest(line))
            digests.insert(line);
    return digests;
}

void WriteRelease(const fs::path& tree, const std::string& folder, std::uint32_t release,
                  const std::set<std::string>& digests) {
    std::string text;
    for (const auto& digest : digests)
        text += digest + "\n";
    const fs::path file = Record(tree, folder, release);
    fs::create_directories(file.parent_path());
    std::string reason;
    if (!engine::WriteFileAtomic(file, text, &reason))
        throw fs::filesystem_error(reason, file, std::make_error_code(std::errc::io_error));
}

PruneResult Prune(const fs::path& tree, std::uint32_t keep, bool dryRun) {
    keep = std::max<std::uint32_t>(keep, 1); // the last release also keeps the folder's count going
    PruneResult result;
    std::set<std::string> kept;
    for (const auto& folder : RecordedFolders(tree)) {
        const auto numbers = Releases(tree, folder);
        // Index of the first release to keep: releases 3, 4, 5 with keep 2 give 1, so only 3 goes.
        // The size test stops the unsigned subtraction from wrapping.
        const std::size_t first = numbers.size() > keep ? numbers.size() - keep : 0;
        for (std::size_t i = 0; i < numbers.size(); ++i) {
            if (i >= first) {
                kept.merge(ReleaseObjects(tree, folder, numbers[i]));
                continue;
            }
            ++result.releasesRemoved;
            if (!dryRun)
                fs::remove(Record(tree, folder, numbers[i]));
        }
    }
    std::error_code ec;
    if (!fs::is_directory(tree / tools::kObjectsFolder, ec))
        return result;
    // Collected first and removed after the walk, so the iterator never runs over a directory
    // being changed.
    std::vector<fs::path> unlisted;
    for (const auto& entry : fs::recursive_directory_iterator(tree / tools::kObjectsFolder)) {
        if (!entry.is_regular_file())
            continue;
        // An object's file name is its digest, so it compares directly with the record lines.
        if (kept.count(entry.path().filename().string())) {
            ++result.objectsKept;
            continue;
        }
        unlisted.push_back(entry.path());
        result.bytesRemoved += entry.file_size();
    }
    result.objectsRemoved = unlisted.size();
    if (!dryRun)
        for (const auto& object : unlisted)
            fs::remove(object);
    return result;
}

} // namespace packer
