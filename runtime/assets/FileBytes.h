#pragma once
// Whole-file reads for the bundle and resource loaders, which read everything in one go on the main thread.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace resident {

// Whether a plain file exists at the path (directories do not count).
bool FileExists(const std::string& path);
// All bytes of the file; nothing when it is missing or cannot be read.
std::optional<std::vector<uint8_t>> ReadWholeFile(const std::string& path);

} // namespace resident
