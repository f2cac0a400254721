/*
 * Holds what the fuzz targets share for a whole process: a scratch folder and an engine, each a
 * local static made on first use. TheEngine builds its engine from EngineSettings, which puts the
 * data roots below Scratch. The folder is therefore finished before the engine is, and as statics
 * are destroyed in reverse order, the engine goes first and its folder after it.
 */
#include "fuzz/FuzzSupport.h"

#include "engine/core/Log.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <unistd.h>

namespace fuzz_support {
namespace {

namespace fs = std::filesystem;

// Named by process id, so runs side by side do not share files. A leftover under the same id is
// emptied before use. Clean-up errors are ignored, but failing to create the folder throws.
class ScratchFolder {
public:
    ScratchFolder() {
        std::error_code ec;
        const fs::path shm = "/dev/shm";
        const fs::path base =
            fs::is_directory(shm, ec) && ::access(shm.c_str(), W_OK) == 0 ? shm : fs::temp_directory_path();
        RemoveStale(base);
        path_ = base / (std::string(kPrefix) + std::to_string(::getpid()));
        fs::remove_all(path_, ec);
        fs::create_directories(path_);
    }
    ~ScratchFolder() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const fs::path& path() const { return path_; }

private:
    static constexpr std::string_view kPrefix = "resident-fuzz-";

    // A run that crashed (which is how the fuzzer reports a finding) left its folder behind.
    static void RemoveStale(const fs::path& base) {
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(base, ec)) {
            const std::string name = entry.path().filename().string();
            if (!name.starts_with(kPrefix))
                continue;
            // "resident-fuzz-4242" gives 4242. Text that is no number gives 0, which kill would
            // take as the caller's own process group, hence the pid > 0 test.
            const pid_t pid = static_cast<pid_t>(std::atol(name.c_str() + kPrefix.size()));
            // Signal 0 only asks whether the process exists. ESRCH alone means it is gone; a
            // process of another user fails with EPERM and keeps its folder.
            if (pid > 0 && ::kill(pid, 0) != 0 && errno == ESRCH)
                fs::remove_all(entry.path(), ec);
        }
    }

    fs::path path_;
};

} // namespace

void QuietLog() {
    engine::Log::SetEcho(false);
    engine::Log::SetMainThread();
}

std::string_view Text(const uint8_t* data, size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

std::span<const uint8_t> Bytes(const uint8_t* data, size_t size) {
    return {data, size};
}

void Check(bool holds, const char* what) {
    if (holds)
        return;
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
}

const fs::path& Scratch() {
    QuietLog();
    static const ScratchFolder folder;
    return folder.path();
}

engine::EngineSettings EngineSettings() {
    const fs::path root = Scratch() / "engine";
    engine::EngineSettings s;
    s.virtualTime = true;
    s.workerThreads = 2;
    s.app.packagePath = root / "package";
    s.app.persistentDataPath = root / "data";
    s.app.temporaryCachePath = root / "cache";
    for (const auto& dir : {s.app.packagePath / "StreamingAssets", s.app.packagePath / "Resources",
                            s.app.persistentDataPath, s.app.temporaryCachePath})
        fs::create_directories(dir);
    return s;
}

engine::Engine& TheEngine() {
    static const auto made = std::make_unique<engine::Engine>(EngineSettings());
    return *made;
}

} // namespace fuzz_support
