#include "runtime/transfer/TransferLimits.h"

#include "engine/core/Engine.h"
#include "engine/io/DiskSpace.h"

namespace resident {
namespace {

// Less one block: the partly filled last block of the file being written may take it.
std::optional<std::uint64_t> Available(const std::optional<engine::DiskSpace>& space) {
    if (!space)
        return std::nullopt;
    return space->available > space->blockSize ? space->available - space->blockSize : 0;
}

} // namespace

TransferLimits& TransferLimits::Current() {
    return engine::Engine::Current().Extension<TransferLimits>();
}

std::optional<std::uint64_t> FreeDiskSpace(const std::string& path) {
    return Available(engine::QueryDiskSpace(path));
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
    return Available(engine::QueryDiskSpace(fd));
}

} // namespace resident
