#pragma once
// A file that lives only in memory and that the system's dynamic loader can open by path: how the hot-code
// runtime loads the game-logic module from bytes without writing it to storage. Each system has its own
// implementation under platform/ (Linux: memfd_create, opened as /proc/self/fd/N; see docs/porting.md).
//
//   auto file = engine::MemoryFile::Create("HotLogic", bytes, &error);
//   void* handle = file ? dlopen(file->path().c_str(), RTLD_NOW) : nullptr;   // file closes when it goes
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace engine {

class MemoryFile {
public:
    // A file named name (for diagnostics) holding bytes; nullopt with the reason when the system refuses.
    static std::optional<MemoryFile> Create(std::string_view name, std::span<const std::uint8_t> bytes,
                                            std::string* error);
    MemoryFile(MemoryFile&& other) noexcept;
    MemoryFile& operator=(MemoryFile&&) = delete;
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;
    // Closes the file; what the loader mapped from it stays mapped.
    ~MemoryFile();

    // The path the loader opens while this object lives.
    const std::string& path() const { return path_; }

private:
    MemoryFile(int handle, std::string path) : handle_(handle), path_(std::move(path)) {}

    int handle_;
    std::string path_;
};

} // namespace engine
