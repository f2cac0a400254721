#pragma once
// Writes zip archives through libzip: folder entries and files streamed from disk, deflated, with fixed
// times and modes so that the same content always gives the same bytes (and the same digest).
#include <filesystem>
#include <string>
#include <vector>

namespace packer {

struct ZipItem {
    std::string name;             // a name ending in "/" is a folder entry
    std::filesystem::path source; // the file's bytes; empty for a folder
};

// Replaces file with an archive of the items, in order. False, with *error set, when a source cannot be read
// or the archive cannot be written; the previous file then stays as it was.
bool WriteZip(const std::filesystem::path& file, const std::vector<ZipItem>& items, std::string* error);

} // namespace packer
