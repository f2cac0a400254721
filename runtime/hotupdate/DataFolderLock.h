#pragma once
// One process per persistent data directory: an advisory lock on P/.lock, taken by the first use in an
// engine and held until the engine ends. A second process on the same folder does not get it; the hot update
// then changes nothing there (no install, no replay, no rollback) and says so once.
//
//   auto& lock = engine::Engine::Current().Extension<resident::DataFolderLock>();
//   if (!lock.Held()) ... leave P alone
#include "engine/io/UniqueFd.h"

#include <string>

namespace engine {
class Engine;
}

namespace resident {

class DataFolderLock {
public:
    static constexpr const char* kLockFile = ".lock";

    explicit DataFolderLock(engine::Engine& engine);
    DataFolderLock(const DataFolderLock&) = delete;
    DataFolderLock& operator=(const DataFolderLock&) = delete;

    bool Held() const { return static_cast<bool>(fd_); }
    // Why it is not held: another process has the folder, or the lock file cannot be opened.
    const std::string& why() const { return why_; }

private:
    engine::UniqueFd fd_; // closing it releases the lock
    std::string why_;
};

} // namespace resident
