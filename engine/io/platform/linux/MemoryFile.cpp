// Linux: an anonymous memfd, which the loader opens through /proc. Android (API 30 and later) has the same
// calls; other systems need a file of their own here (docs/porting.md).
#include "engine/io/MemoryFile.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace engine {

std::optional<MemoryFile> MemoryFile::Create(std::string_view name, std::span<const std::uint8_t> bytes,
                                             std::string* error) {
    auto fail = [error](std::string why) -> std::optional<MemoryFile> {
        if (error)
            *error = std::move(why) + ": " + std::strerror(errno);
        return std::nullopt;
    };
    UniqueFd fd(::memfd_create(std::string(name).c_str(), MFD_CLOEXEC));
    if (!fd)
        return fail("memfd_create failed");
    const std::string path = "/proc/self/fd/" + std::to_string(fd.get());
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd.get(), bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return fail("writing " + std::string(name) + " failed");
        written += static_cast<std::size_t>(n);
    }
    return MemoryFile(std::move(fd), path);
}

} // namespace engine
