/*
 * Works out whether a write fits on a disk: both FreeDiskSpace forms query the file system and
 * share one calculation, and NoRoom weighs such a figure against a margin.
 */
#include "runtime/transfer/TransferLimits.h"

#include "engine/core/Engine.h"

#include <sys/statvfs.h>

namespace resident {
namespace {

// Less one block: the partly filled last block of the file being written may take it.
std::uint64_t Available(const struct statvfs& s) {
    // The cast comes first so that the product is computed in 64 bits.
    const std::uint64_t free = static_cast<std::uint64_t>(s.f_bavail) * s.f_frsize;
    return free > s.f_bsize ? free - s.f_bsize : 0;
}

} // namespace

TransferLimits& TransferLimits::Current() {
    return engine::Engine::Current().Extension<TransferLimits>();
}

std::optional<std::uint64_t> FreeDiskSpace(const std::string& path) {
    struct statvfs s;
    if (::statvfs(path.c_str(), &s) != 0)
        return std::nullopt;
    return Available(s);
}

std::optional<std::string> NoRoom(std::optional<std::uint64_t> free, std::uint64_t more, std::uint64_t margin) {
    // Testing the margin first keeps the unsigned subtraction from wrapping. With 100 bytes free
    // and a margin of 64, up to 36 more fit.
    if (!free || (*free >= margin && more <= *free - margin))
        return std::nullopt;
    return (more ? std::to_string(more) + " more bytes do not fit: " : std::string()) + std::to_string(*free) +
           " bytes free on the disk, " + std::to_string(margin) + " bytes to be kept free";
}

std::optional<std::uint64_t> FreeDiskSpace(int fd) {
    struct statvfs s;
    if (::fstatvfs(fd, &s) != 0)
        return std::nullopt;
    return Available(s);
}

} // namespace resident
