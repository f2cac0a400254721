#pragma once
// A small file system of its own, a tmpfs of a given size, for tests of a disk that fills up. Mounting needs
// root (or the mount capability); where it is refused the test skips with the reason.
//
//   testing_support::SmallDisk disk(8 << 20);
//   if (!disk.mounted()) GTEST_SKIP() << disk.why();
//   disk.FillUntilFree(1 << 20);   // about 1 MiB left
//   ... write below disk.path() ...
#include "tests/common/EngineFixture.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>

namespace testing_support {

class SmallDisk {
public:
    explicit SmallDisk(std::uint64_t bytes) {
        if (::geteuid() != 0) {
            why_ = "mounting a small tmpfs needs root";
            return;
        }
        const std::string options = "size=" + std::to_string(bytes) + ",mode=0700";
        if (::mount("tmpfs", dir_.path().c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
            why_ = std::string("cannot mount a tmpfs: ") + std::strerror(errno);
            return;
        }
        mounted_ = true;
    }
    // Unmounts (lazily, should a file still be open); the mount point goes with the temporary directory.
    ~SmallDisk() {
        if (mounted_)
            ::umount2(dir_.path().c_str(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool mounted() const { return mounted_; }
    const std::string& why() const { return why_; }
    const std::filesystem::path& path() const { return dir_.path(); }

    // Gives the disk a new size, its files kept (the space freed on a full device); false when refused.
    bool Resize(std::uint64_t bytes) {
        const std::string options = "size=" + std::to_string(bytes);
        return mounted_ &&
               ::mount("tmpfs", dir_.path().c_str(), "tmpfs", MS_REMOUNT | MS_NOSUID | MS_NODEV, options.c_str()) == 0;
    }

    std::uint64_t Free() const {
        struct statvfs s;
        return ::statvfs(dir_.path().c_str(), &s) == 0 ? static_cast<std::uint64_t>(s.f_bavail) * s.f_frsize : 0;
    }

    // Takes the disk's space with a filler file (added to on each call) until about `free` bytes are left.
    void FillUntilFree(std::uint64_t free) {
        const std::uint64_t now = Free();
        if (now <= free)
            return;
        const std::string filler = (dir_.path() / ("filler" + std::to_string(fillers_++))).string();
        const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0) << filler;
        EXPECT_EQ(::posix_fallocate(fd, 0, static_cast<off_t>(now - free)), 0) << filler;
        ::close(fd);
    }

private:
    TempDir dir_;
    bool mounted_ = false;
    std::string why_;
    int fillers_ = 0;
};

} // namespace testing_support
