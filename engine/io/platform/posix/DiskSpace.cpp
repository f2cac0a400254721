// POSIX systems (Linux, Android, iOS, macOS): statvfs. Windows needs a file of its own here
// (GetDiskFreeSpaceExW; docs/porting.md).
#include "engine/io/DiskSpace.h"

#include <sys/statvfs.h>

#include <cerrno>
#include <cstring>

namespace engine {
namespace {

std::optional<DiskSpace> From(int status, const struct statvfs& s, std::string* error) {
    if (status != 0) {
        if (error)
            *error = std::strerror(errno);
        return std::nullopt;
    }
    return DiskSpace{static_cast<std::uint64_t>(s.f_bavail) * s.f_frsize, s.f_bsize};
}

} // namespace

std::optional<DiskSpace> QueryDiskSpace(const std::string& path, std::string* error) {
    struct statvfs s {};
    const int status = ::statvfs(path.c_str(), &s);
    return From(status, s, error);
}

std::optional<DiskSpace> QueryDiskSpace(int fd, std::string* error) {
    struct statvfs s {};
    const int status = ::fstatvfs(fd, &s);
    return From(status, s, error);
}

} // namespace engine
