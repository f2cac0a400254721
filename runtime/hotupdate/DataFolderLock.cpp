#include "runtime/hotupdate/DataFolderLock.h"

#include "engine/core/Application.h"
#include "engine/core/Engine.h"
#include "engine/core/Log.h"
#include "runtime/hotupdate/NoFollow.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>
#include <cstring>

namespace resident {

DataFolderLock::DataFolderLock(engine::Engine& engine) {
    const std::string dataDir = engine.App().persistentDataPath();
    const std::string path = dataDir + "/" + kLockFile;
    if (!CreateFoldersInside(dataDir, dataDir, &why_))
        return;
    engine::UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd) {
        why_ = "cannot open " + path + ": " + std::strerror(errno);
    } else if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
        why_ = errno == EWOULDBLOCK ? "another process is using the data folder " + dataDir
                                    : "cannot lock " + path + ": " + std::strerror(errno);
    } else {
        fd_ = std::move(fd);
        return;
    }
    engine::Log::Error("HotUpdateAndDownload>>> " + why_ + ": this process does not update it");
}

} // namespace resident
