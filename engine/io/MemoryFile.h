#pragma once
// A file that lives only in memory and that the system's dynamic loader can open by path: how the hot-code
// runtime loads the game-logic module from bytes without writing it to storage. Each system has its own
// implementation under platform/ (Linux: memfd_create, opened as /proc/self/fd/N; see docs/porting.md).
//
//   auto file = engine::MemoryFile::Create("HotLogic", bytes, &error);
//   void* handle = file ? dlopen(file->path().c_str(), RTLD_NOW) : nullptr;   // file closes when it goes
#include "engine/io/UniqueFd.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace engine {

class MemoryFile {
public:
    // A file named name (for diagnostics) holding bytes; nullopt with the reason when the system refuses.
    static std::optional<MemoryFile> Create(std::string_view name, std::span<const std::uint8_t> bytes,
                                            std::string* error);
    // The path the loader opens while this object lives.
    const std::string& path() const { return path_; }

private:
    MemoryFile(UniqueFd handle, std::string path) : handle_(std::move(handle)), path_(std::move(path)) {}

    UniqueFd handle_; // closing it leaves what the loader mapped from the file mapped
    std::string path_;
};

} // namespace engine
