#include "runtime/transfer/TransferLimits.h"

#include "engine/core/Engine.h"

#include <sys/statvfs.h>

namespace resident {
namespace {

std::uint64_t Available(const struct statvfs& s) {
    return static_cast<std::uint64_t>(s.f_bavail) * s.f_frsize;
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

std::optional<std::uint64_t> FreeDiskSpace(int fd) {
    struct statvfs s;
    if (::fstatvfs(fd, &s) != 0)
        return std::nullopt;
    return Available(s);
}

} // namespace resident
