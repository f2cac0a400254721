#pragma once
// What downloads to files and pack unpacking may take from the device, so that a hostile or broken server
// cannot fill it. One set per engine (the player may change them from its settings); a transfer or an
// unpack reads them when it starts.
//
//   resident::TransferLimits::Current().minFreeDisk = 128 << 20;
#include <cstdint>
#include <optional>
#include <string>

namespace resident {

inline constexpr std::uint64_t kDefaultMinFreeDisk = std::uint64_t{64} << 20;
inline constexpr std::uint64_t kDefaultMaxUnpackedSize = std::uint64_t{2} << 30;

struct TransferLimits {
    // Body bytes one download to a file may bring; lengths are 32-bit, so no more than 2147483647.
    std::uint64_t maxFileSize = 2147483647;
    // Free bytes downloads and unpacks leave on the disk they write to.
    std::uint64_t minFreeDisk = kDefaultMinFreeDisk;
    // Bytes all the entries of one pack may unpack to.
    std::uint64_t maxUnpackedSize = kDefaultMaxUnpackedSize;
    // Body bytes a queued download keeps in memory; beyond them it streams to its partial file.
    std::uint64_t inMemoryBody = std::uint64_t{4} << 20;

    // The running engine's; main thread.
    static TransferLimits& Current();
};

// Free bytes an unprivileged writer may count on, on the file system holding path (statvfs, less one block);
// nullopt when unknown.
std::optional<std::uint64_t> FreeDiskSpace(const std::string& path);
// The same for an open file.
std::optional<std::uint64_t> FreeDiskSpace(int fd);

// Why writing `more` bytes to a disk with `free` bytes free would leave less than `margin` free, as
// "N more bytes do not fit: F bytes free on the disk, M bytes to be kept free" (without its first part when
// more is 0); nullopt when they fit or the free space is unknown.
std::optional<std::string> NoRoom(std::optional<std::uint64_t> free, std::uint64_t more, std::uint64_t margin);

} // namespace resident
