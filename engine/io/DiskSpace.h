#pragma once
// Free space on the file system holding a path or an open file, as an unprivileged writer may use it. Each
// system has its own implementation under platform/ (POSIX: statvfs; see docs/porting.md).
//
//   if (auto space = engine::QueryDiskSpace(dir, &error)) Use(space->available);
#include <cstdint>
#include <optional>
#include <string>

namespace engine {

struct DiskSpace {
    std::uint64_t available = 0; // bytes free for an unprivileged writer
    std::uint64_t blockSize = 0; // the file system's block, the rounding of every file's size on disk
};

// nullopt with the system's reason when the path cannot be asked about.
std::optional<DiskSpace> QueryDiskSpace(const std::string& path, std::string* error = nullptr);
// The file system of an open file descriptor.
std::optional<DiskSpace> QueryDiskSpace(int fd, std::string* error = nullptr);

} // namespace engine
