#pragma once
// Whole-file reads and crash-safe whole-file writes.
//
//   if (auto text = engine::ReadFile(path)) Use(*text);
//   std::string error;
//   if (!engine::WriteFileAtomic(path, bytes, &error)) engine::Log::Error("couldn't save: " + error);
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

// Whether a plain file exists at the path (directories do not count).
bool IsFile(const std::filesystem::path& path);
// The file's bytes, or nothing when it is missing or unreadable (the reason in *error when asked for).
std::optional<std::string> ReadFile(const std::filesystem::path& path, std::string* error = nullptr);
std::optional<std::vector<std::uint8_t>> ReadFileBytes(const std::filesystem::path& path, std::string* error = nullptr);

// How much flushing a WriteFileAtomic needs. Each leaves the old file or the new one after a crash of the
// process. After a power loss: Durable leaves the new file once the call has returned; ContentOnly flushes
// the bytes but not the directory entry, so the old file may come back, or the new one whole; Unflushed gives
// what the file system's own ordering gives (ext4 with its default auto_da_alloc commits the bytes of a file
// renamed over an existing one first; under a new name the file may come back empty).
enum class Flush { Durable, ContentOnly, Unflushed };

// Replaces the file with the given bytes so that a crash or power loss at any moment leaves either the old
// file or the new one: the bytes go to a temporary file in the same directory, which is flushed to disk and
// renamed over the target, then the directory entry is flushed (less of it as flush says). The answer is
// false on failure, with the reason in *error when asked for: the target is then untouched and the temporary
// file removed, except when only the final directory flush failed (the new file is in place but may not
// survive a power loss).
bool WriteFileAtomic(const std::filesystem::path& path, std::string_view bytes, std::string* error = nullptr,
                     Flush flush = Flush::Durable);

// Writes a file that must not exist yet, with the given permission bits (0600: its owner's only), flushed to
// disk. An existing file is left as it is; a failed write removes what it made. false on failure, with the
// reason in *error when asked for.
bool WriteNewFile(const std::filesystem::path& path, std::string_view bytes, unsigned permissions,
                  std::string* error = nullptr);

} // namespace engine
