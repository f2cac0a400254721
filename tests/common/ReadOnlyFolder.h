#pragma once
// A folder made read-only for one test, as on a device whose data folder can't be written. Root writes
// through file modes, so for root a read-only tmpfs is mounted over the folder (hiding what it held);
// otherwise its mode drops to read and search. Where neither works the test skips with the reason.
//
//   testing_support::ReadOnlyFolder readOnly(dataDir());
//   if (!readOnly.ready()) GTEST_SKIP() << readOnly.why();
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

namespace testing_support {

class ReadOnlyFolder {
public:
    explicit ReadOnlyFolder(std::filesystem::path dir) : dir_(std::move(dir)) {
        if (::geteuid() == 0) {
            if (::mount("tmpfs", dir_.c_str(), "tmpfs", MS_RDONLY | MS_NOSUID | MS_NODEV, "size=1m,mode=0755") == 0)
                mounted_ = ready_ = true;
            else
                why_ = std::string("cannot mount a read-only tmpfs: ") + std::strerror(errno);
            return;
        }
        std::error_code error;
        std::filesystem::permissions(dir_, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec,
                                     std::filesystem::perm_options::replace, error);
        ready_ = !error;
        why_ = error.message();
    }
    ~ReadOnlyFolder() {
        if (mounted_)
            ::umount2(dir_.c_str(), MNT_DETACH);
        else if (ready_)
            std::filesystem::permissions(dir_, std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::replace);
    }
    ReadOnlyFolder(const ReadOnlyFolder&) = delete;
    ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;

    bool ready() const { return ready_; }
    const std::string& why() const { return why_; }

private:
    std::filesystem::path dir_;
    bool mounted_ = false;
    bool ready_ = false;
    std::string why_;
};

} // namespace testing_support
