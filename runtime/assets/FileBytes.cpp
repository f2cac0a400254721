/*
 * Answers file questions and reads whole files, turning filesystem errors into a false or empty
 * result instead of an exception.
 */
#include "runtime/assets/FileBytes.h"

#include <cstdio>
#include <filesystem>
#include <memory>

namespace resident {

bool FileExists(const std::string& path) {
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec);
}

std::optional<std::vector<uint8_t>> ReadWholeFile(const std::string& path) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    if (ec)
        return std::nullopt;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!file)
        return std::nullopt;
    std::vector<uint8_t> bytes(static_cast<std::size_t>(size));
    // An empty file skips the read and comes back as an empty vector, not as nullopt; a short read
    // fails the whole call.
    if (!bytes.empty() && std::fread(bytes.data(), 1, bytes.size(), file.get()) != bytes.size())
        return std::nullopt;
    return bytes;
}

} // namespace resident
